# Shared by the scripts in scripts/: installing what is missing, building,
# and a private Xvfb that is stopped by PID.

TERRE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages that building and showing the viewer need (Xvfb, xdotool
# and ImageMagick for the screenshot taken where there is no display), and
# those that the tests and benchmarks add. Every name exists on Debian 12 and
# 13, and none is a transitional package there (freeglut3-dev and
# libgl1-mesa-dev are): libglut-dev is freeglut, libgl-dev and libopengl-dev
# GL's headers and libraries (the viewer calls no GLU), libx11-dev the Xlib
# that the window's class, icons and scale need. libclang-rt-dev is the
# runtime (libFuzzer, the sanitizers) of the release's default clang, 14 on
# Debian 12 and 19 on 13. pkg-config is not needed here: CMake's FindGLUT only
# takes hints from it, and finds freeglut without them (the cross builds,
# which point it at their own .pc files, install it themselves).
TERRE_RUN_PACKAGES="cmake make g++ libpng-dev libglut-dev libgl-dev libopengl-dev libx11-dev libgl1-mesa-dri xvfb xdotool imagemagick"
# What `cpack -G DEB` needs beyond the viewer: dpkg-shlibdeps (dpkg-dev)
# works out the package's Depends, and CPack picks the files it runs on with
# file.
TERRE_PACKAGE_PACKAGES="dpkg-dev file"
TERRE_TEST_PACKAGES="$TERRE_RUN_PACKAGES $TERRE_PACKAGE_PACKAGES git x11-utils libgtest-dev libbenchmark-dev libx11-dev libxtst-dev libgles-dev clang libclang-rt-dev g++-mingw-w64-x86-64 desktop-file-utils man-db reuse lintian appstream devscripts python3"

say() { printf '%s\n' "$*" >&2; }
# The viewer's commands as the list $1 (windows, web, man, ...) gives them,
# from their table, app/commands.tsv (needs cmake).
command_list() { cmake -DTERRE_COMMAND_LIST="$1" -P "$TERRE_ROOT/app/commands.cmake"; }

# ensure_packages PKG...: installs the packages that are missing, with
# apt-get as root or through sudo; otherwise prints the command and fails.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
      sudo="sudo"
    else
      say "Missing packages: ${missing[*]}"
      say "Install them with:"
      say "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
      exit 1
    fi
  fi
  say "Installing: ${missing[*]}"
  # Another install in progress holds dpkg's lock: wait for it.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}" >&2
}

# debian_archives [APT_DIR [OS_RELEASE]]: sets DEBIAN_ARCHIVE and DEBIAN_SECURITY_ARCHIVE to the URIs
# of the Debian archive and of its security archive that this machine's apt
# sources name, so that whatever mirror or proxy is configured there is the
# one used. It reads the deb822 files (APT_DIR/sources.list.d/*.sources) and
# the one-line entries (APT_DIR/sources.list, sources.list.d/*.list); APT_DIR
# is /etc/apt and OS_RELEASE /etc/os-release unless given. The
# archive is the first enabled source of the machine's own release
# (VERSION_CODENAME in /etc/os-release) with the main component, the security
# archive the first of RELEASE-security; a source whose Signed-By names a
# keyring file other than Debian's is someone else's and skipped. Fails with
# a message when either is missing.
debian_archives() {
  local apt=${1:-/etc/apt} os_release=${2:-/etc/os-release} codename files=() f
  codename=$(. "$os_release" && printf '%s' "${VERSION_CODENAME:-}")
  if [ -z "$codename" ]; then
    say "Cannot tell this machine's Debian release: $os_release has no VERSION_CODENAME."
    return 1
  fi
  [ -f "$apt/sources.list" ] && files+=("$apt/sources.list")
  for f in "$apt"/sources.list.d/*.list "$apt"/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  # Each source as one line per URI and suite: "URI SUITE COMPONENT...".
  local found
  found=$(for f in "${files[@]}"; do
    case $f in
      *.sources) awk '
        function flush(   i, j, u, s) {
          if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no" && (signed !~ /^\// || signed ~ /debian-archive/)) {
            nu = split(uris, u, " "); ns = split(suites, s, " ")
            for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j], components
          }
          types = uris = suites = components = enabled = signed = ""; field = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (field == "signed-by") signed = signed " " $0; next }  # a continued field
        {
          field = tolower(substr($0, 1, index($0, ":") - 1))
          value = substr($0, index($0, ":") + 1)
          gsub(/[ \t]+/, " ", value); sub(/^ /, "", value); sub(/ $/, "", value)
          if (field == "types") types = value
          else if (field == "uris") uris = value
          else if (field == "suites") suites = value
          else if (field == "components") components = value
          else if (field == "enabled") enabled = value
          else if (field == "signed-by") signed = value
        }
        END { flush() }' "$f" ;;
      *) awk '
        $1 == "deb" {
          line = $0; signed = ""
          if (match(line, /\[[^]]*\]/)) {
            options = substr(line, RSTART, RLENGTH)
            if (options ~ /signed-by=/ && options !~ /signed-by=[^] ]*debian-archive/) next
            line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
          }
          n = split(line, w, " ")
          out = w[2] " " w[3]
          for (i = 4; i <= n; i++) out = out " " w[i]
          print out
        }' "$f" ;;
    esac
  done)
  DEBIAN_ARCHIVE=$(awk -v suite="$codename" '$2 == suite && / main( |$)/ { sub(/\/+$/, "", $1); print $1; exit }' <<<"$found")
  DEBIAN_SECURITY_ARCHIVE=$(awk -v suite="$codename-security" '$2 == suite && / main( |$)/ { sub(/\/+$/, "", $1); print $1; exit }' <<<"$found")
  if [ -z "$DEBIAN_ARCHIVE" ] || [ -z "$DEBIAN_SECURITY_ARCHIVE" ]; then
    say "This machine's apt sources (${files[*]:-none found}) name no Debian archive for $codename with its main"
    say "component${DEBIAN_ARCHIVE:+ (found the archive, $DEBIAN_ARCHIVE, but not the security archive for $codename-security)}."
    say "Add the Debian archive and its security archive that this machine should use, as"
    say "deb822 stanzas in /etc/apt/sources.list.d/debian.sources or lines in /etc/apt/sources.list."
    return 1
  fi
}

# configure_release DIR [OPTION...]: configures an optimised tree in DIR.
configure_release() {
  local dir=$1
  shift
  cmake -S "$TERRE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >&2
}

# build_targets DIR [TARGET...]: builds all of DIR, or only the targets named.
build_targets() {
  local dir=$1
  shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >&2
}

# The options of a build with every test, the benchmarks and the sanitized
# builds, as scripts/test and CI make it.
TERRE_ALL_TESTS_OPTIONS="-DBUILD_TESTING=ON -DTERRE_BUILD_BENCH=ON -DTERRE_SANITIZED_TESTS=ON"

# build_viewer: configures build/ for the viewer alone, looking for nothing
# that tests or benchmarks need, and builds it.
build_viewer() {
  configure_release "$TERRE_ROOT/build" -DBUILD_TESTING=OFF -DTERRE_BUILD_BENCH=OFF -DTERRE_SANITIZED_TESTS=OFF
  build_targets "$TERRE_ROOT/build" terre
}

# build_release [DIR [TARGET...]]: configures DIR (default build/) with the
# tests, the benchmarks and the sanitized builds, and builds all of it, or
# only the targets named.
build_release() {
  local dir=${1:-"$TERRE_ROOT/build"}
  shift || true
  # shellcheck disable=SC2086  # the options are words
  configure_release "$dir" $TERRE_ALL_TESTS_OPTIONS
  build_targets "$dir" "$@"
}

# export_source_date_epoch: exports SOURCE_DATE_EPOCH, the time that every
# file in the packages carries, unless it is set already: in a tree unpacked
# from the source archive, the commit's time that `git archive` wrote into
# packaging/source-date-epoch; in a git checkout, the time of its commit
# (HEAD). Elsewhere it stays unset and the tools take the current time.
export_source_date_epoch() {
  [ -n "${SOURCE_DATE_EPOCH:-}" ] && { export SOURCE_DATE_EPOCH; return 0; }
  local stamp
  stamp=$(head -n 1 "$TERRE_ROOT/packaging/source-date-epoch" 2>/dev/null || true)
  if [[ $stamp =~ ^[0-9]+$ ]]; then
    SOURCE_DATE_EPOCH=$stamp
  elif [ -e "$TERRE_ROOT/.git" ] && command -v git >/dev/null; then
    SOURCE_DATE_EPOCH=$(git -C "$TERRE_ROOT" log -1 --format=%ct)
  else
    return 0
  fi
  export SOURCE_DATE_EPOCH
}

# make_source_archive REPOSITORY COMMIT NAME TARBALL: writes the release's
# source archive of COMMIT in REPOSITORY, every file under NAME/: git's tar
# of the commit (every entry dated the commit's time), gzipped without a name
# or time. Settings of the user's that change what git writes (file modes,
# line ends, extra attributes) are pinned. scripts/release makes its archive
# with it, and scripts/test-in-root the one that a packager builds.
make_source_archive() {
  local repository=$1 commit=$2 name=$3 tarball=$4
  git -C "$repository" -c tar.umask=0022 -c core.autocrlf=false -c core.eol=lf -c core.attributesFile=/dev/null \
    archive --format=tar --prefix="$name/" "$commit" | gzip -n -9 >"$tarball"
}

# A script stopped by Ctrl-C or kill still runs its EXIT trap.
trap 'exit 130' INT
trap 'exit 143' TERM

# start_xvfb [SCREEN]: starts a private Xvfb on a free display number and
# sets XVFB_PID and DISPLAY; its screen is SCREEN (WIDTHxHEIGHTxDEPTH,
# 1024x768x24 when not given). stop_xvfb ends it by PID. The server keeps
# running when its last client disconnects (-noreset): otherwise it resets
# then, and a client that connects during the reset is refused.
start_xvfb() {
  local dir fifo
  dir=$(mktemp -d -t terre-xvfb.XXXXXX)
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number=""
  # Seconds here; far longer where Xvfb itself runs emulated.
  read -r -t 300 number <"$fifo" || true
  rm -rf "$dir"
  if [ -z "$number" ]; then
    say "Xvfb did not start: it named no display within 300 s"
    stop_xvfb
    return 1
  fi
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# wait_for_window TITLE [SECONDS [PID]]: prints the id of the first visible
# window with that title, polling until it appears or the time runs out, or
# until the process PID, which was to open it, has ended.
wait_for_window() {
  local title=$1 deadline=$((SECONDS + ${2:-20})) pid=${3:-} id
  while [ $SECONDS -lt $deadline ]; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      return 1
    fi
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      printf '%s\n' "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# earth_pixels PICTURE: prints the count of ocean-blue and of land (green or
# brown) pixels in the picture, and its count of pixels. A plain sphere (lit
# white, or one texel's colour all over) or a black window has few of one
# kind or both.
earth_pixels() {
  convert "$1" -depth 8 rgb:- | od -An -v -tu1 -w3 | awk '
    { r = $1; g = $2; b = $3; all++
      if (b > r + 20 && b >= g) ocean++
      else if (g >= b + 10 && r >= b) land++ }
    END { printf "%d %d %d\n", ocean, land, all }'
}

# counts_show_earth OCEAN LAND ALL: whether the counts that earth_pixels
# prints show the textured Earth: at least one pixel in 45 of each kind,
# ocean and land (1,500 of each in a 260 x 260 window, where a correct
# picture has about 5,000 of both).
counts_show_earth() {
  [ "${3:-0}" -gt 0 ] && [ $((${1:-0} * 45)) -ge "$3" ] && [ $((${2:-0} * 45)) -ge "$3" ]
}

# wait_for_earth WINDOW PICTURE SECONDS [PID]: saves the window to PICTURE
# until the picture shows the Earth, for at most SECONDS, or until the
# process PID has ended. The picture last taken stays in PICTURE either way,
# and its counts ("OCEAN LAND ALL", as earth_pixels prints them) in
# EARTH_PIXELS. On a slow or emulated machine the first frames, and the
# frames after a key, take a long while to arrive: this waits for the picture
# itself, taking one a fifth of a second after the last was judged.
EARTH_PIXELS=""
wait_for_earth() {
  local window=$1 picture=$2 deadline=$((SECONDS + $3)) pid=${4:-}
  while :; do
    EARTH_PIXELS=""
    if import -window "$window" "$picture" 2>/dev/null && EARTH_PIXELS=$(earth_pixels "$picture") &&
      counts_show_earth $EARTH_PIXELS; then
      return 0
    fi
    [ $SECONDS -lt $deadline ] || return 1
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.2
  done
}

# show_earth WINDOW PICTURE SECONDS [PID]: switches the viewer's window to
# the textured mesh with Space and waits for the Earth (wait_for_earth). The
# pointer goes over the window first and --sync waits until it is there:
# without a window manager the keyboard focus follows it, and the key is then
# a real XTest event, not a synthetic one. The key waits in the window's
# queue until the viewer reads it.
show_earth() {
  xdotool mousemove --sync --window "$1" 130 130 key space
  wait_for_earth "$@"
}
