# Shared by the scripts in scripts/: installing what is missing, building,
# and a private Xvfb that is stopped by PID.

TERRE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages that building and showing the viewer need (Xvfb, xdotool
# and ImageMagick for the screenshot taken where there is no display), and
# those that the tests and benchmarks add.
TERRE_RUN_PACKAGES="cmake make g++ pkg-config libpng-dev freeglut3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xdotool imagemagick"
TERRE_TEST_PACKAGES="$TERRE_RUN_PACKAGES x11-utils libgtest-dev libbenchmark-dev libx11-dev libxtst-dev clang libclang-rt-14-dev g++-mingw-w64-x86-64 dpkg-dev desktop-file-utils man-db devscripts"

say() { printf '%s\n' "$*" >&2; }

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

# build_viewer: configures build/ for the viewer alone, looking for nothing
# that tests or benchmarks need, and builds it.
build_viewer() {
  configure_release "$TERRE_ROOT/build" -DTERRE_BUILD_TESTS=OFF -DTERRE_BUILD_BENCH=OFF
  build_targets "$TERRE_ROOT/build" terre
}

# build_release [DIR [TARGET...]]: configures DIR (default build/) with the
# tests and benchmarks and builds all of it, or only the targets named.
build_release() {
  local dir=${1:-"$TERRE_ROOT/build"}
  shift || true
  configure_release "$dir" -DTERRE_BUILD_TESTS=ON -DTERRE_BUILD_BENCH=ON
  build_targets "$dir" "$@"
}

# A script stopped by Ctrl-C or kill still runs its EXIT trap.
trap 'exit 130' INT
trap 'exit 143' TERM

# start_xvfb: starts a private Xvfb on a free display number and sets
# XVFB_PID and DISPLAY. stop_xvfb ends it by PID. The server keeps running
# when its last client disconnects (-noreset): otherwise it resets then, and
# a client that connects during the reset is refused.
start_xvfb() {
  local dir fifo
  dir=$(mktemp -d /tmp/terre-xvfb.XXXXXX)
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number=""
  read -r -t 20 number <"$fifo" || true
  rm -rf "$dir"
  if [ -z "$number" ]; then
    say "Xvfb did not start"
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

# wait_for_window TITLE [SECONDS]: prints the id of the first visible window
# with that title, polling until it appears or the time runs out.
wait_for_window() {
  local title=$1 deadline=$((SECONDS + ${2:-20})) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      printf '%s\n' "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
