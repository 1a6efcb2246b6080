#!/usr/bin/env bash
# Builds, tests and installs terre from its source archive as a Debian
# packager's tooling does, with nothing of the project's own scripts, and
# checks the installed tree. scripts/test-in-root runs it in a minimal
# Debian root (its COMMAND packager):
#
#   bash scripts/lib/packager-build.sh TARBALL
#
# TARBALL is the source archive that scripts/release makes. The build takes
# another application id and other web addresses than terre's own, an empty
# build type (None) with the prefix /usr, and the flags of
# `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` with
# -D_FORTIFY_SOURCE=3 added, exported for the whole run as dpkg-buildpackage
# exports them. CTest runs once without a display (the tests that need one
# skipped) and once under xvfb-run with the label build left out, both with a
# TMPDIR of their own. Then `DESTDIR=... cmake --install`, and checks of what
# it installed. Exits 1 naming every check that failed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

tarball=$(realpath "$1")

# What a Debian packager lists: Build-Depends for the viewer, and what the
# tests add (docs/building.md, "For packagers").
ensure_packages cmake make g++ pkg-config libpng-dev libglut-dev libgl-dev libopengl-dev libx11-dev \
  libgtest-dev libxtst-dev xvfb xauth libgl1-mesa-dri \
  dpkg-dev file desktop-file-utils man-db appstream python3

app_id=org.example.Packaged.Terre
homepage=https://globe.example.net/terre
bugtracker=https://bugs.example.net/terre

problems=()
problem() {
  say "FAIL: $*"
  problems+=("$*")
}
step() { say "== $* ($(date -u +%H:%M:%S))"; }

# On disk, not in the root's /tmp, which is memory.
area=$(mktemp -d /var/tmp/terre-packager.XXXXXX)
tar -xzf "$tarball" -C "$area"
source_dir=$(echo "$area"/terre-*)
[ -d "$source_dir" ] || { say "the archive holds no terre-VERSION/ directory"; exit 1; }
[ ! -e "$source_dir/.git" ] || { say "the archive holds .git: it is not the release's source archive"; exit 1; }
build="$area/build" stage="$area/stage"

# The distribution's flags, for the whole run.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) -D_FORTIFY_SOURCE=3"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) -D_FORTIFY_SOURCE=3"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
say "CXXFLAGS=$CXXFLAGS"
say "LDFLAGS=$LDFLAGS"

step "configure $(basename "$source_dir") (app id $app_id, home page $homepage)"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DTERRE_APP_ID="$app_id" -DTERRE_HOMEPAGE="$homepage" -DTERRE_BUGTRACKER="$bugtracker"
step "build"
cmake --build "$build" -j "$(nproc)"

# Each run of the tests has a TMPDIR of its own, and /tmp (the root's own,
# empty at the start) must stay free of what the tests write.
tmp_before=$(ls -A /tmp)
# run_ctest NAME [COMMAND...]: runs COMMAND (ctest and its arguments, after a
# wrapper such as xvfb-run) with a private TMPDIR; its output in
# $area/NAME.log, and the names of the tests that did not run in
# $area/NAME.skipped.
run_ctest() {
  local name=$1 status=0
  shift
  mkdir -p "$area/tmp-$name"
  TMPDIR="$area/tmp-$name" "$@" 2>&1 | tee "$area/$name.log" || status=$?
  sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*\(Skipped\)$/\1/p' "$area/$name.log" >"$area/$name.skipped"
  return $status
}

step "ctest without a display"
if ! run_ctest no-display env -u DISPLAY ctest --test-dir "$build" --output-on-failure -j "$(nproc)"; then
  problem "ctest without a display failed"
fi
skipped=$(wc -l <"$area/no-display.skipped")
[ "$skipped" -gt 0 ] || problem "ctest without a display skipped no test: the display tests ran or are missing"
while read -r test; do
  case $test in
    render.* | input.* | scene.* | e2e.* | figures.committed_pictures_are_current | package.deb_installs_a_working_viewer) ;;
    *) problem "$test was skipped without a display, but needs none" ;;
  esac
done <"$area/no-display.skipped"

step "ctest under xvfb-run, the label build left out"
if ! run_ctest xvfb xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --test-dir "$build" -LE build \
  --output-on-failure -j "$(nproc)"; then
  problem "ctest under xvfb-run failed"
fi
# Only the tests that wait for what the packager's run does not give them
# (an installed launcher, a desktop's DPI) may skip here.
while read -r test; do
  case $test in
    e2e.InstalledLauncher.* | e2e.ViewerTest.FollowsTheDesktopDpiSetOutsideTheTests) ;;
    *) problem "$test was skipped under xvfb-run" ;;
  esac
done <"$area/xvfb.skipped"
grep -qE 'e2e\.EarthViewerTest\.WindowNamesItsProgramAndProcessAndCarriesTheGlobeIcon \.+ +Passed' "$area/xvfb.log" ||
  problem "the end-to-end test of the window's class ($app_id) did not pass under xvfb-run"
# X servers keep their lock files and sockets in /tmp whatever TMPDIR says.
leftover=$(comm -13 <(printf '%s\n' "$tmp_before" | sort) <(ls -A /tmp | sort) |
  grep -vxE '\.X[0-9]+-lock|\.X11-unix|\.ICE-unix|\.font-unix' || true)
[ -z "$leftover" ] || problem "the tests wrote into /tmp despite TMPDIR: $leftover"

step "DESTDIR=$stage cmake --install"
DESTDIR="$stage" cmake --install "$build"
usr="$stage/usr"
doc="$usr/share/doc/terre"

step "checks of the installed tree"
for name in copyright changelog.gz changelog.Debian.gz; do
  [ ! -e "$doc/$name" ] || problem "the doc directory holds Debian's $name, the distribution's to write"
done
for name in CHANGELOG.md LICENSE README.md; do
  [ -f "$doc/$name" ] || problem "the doc directory lacks $name"
done
outside=$(cd "$stage" && find . -type f \( -iname '*.md' -o -iname 'readme*' -o -iname 'license*' \
  -o -iname 'changelog*' -o -name copyright \) ! -path './usr/share/doc/terre/*' ! -path './usr/share/man/*')
[ -z "$outside" ] || problem "documentation outside the doc directory: $outside"
others=$(cd "$stage" && find . -type f ! -path './usr/*')
[ -z "$others" ] || problem "files outside the prefix: $others"

entry="$usr/share/applications/$app_id.desktop"
metainfo="$usr/share/metainfo/$app_id.metainfo.xml"
if [ ! -f "$entry" ]; then
  problem "no desktop entry named after $app_id: $(ls "$usr/share/applications")"
else
  grep -qx "StartupWMClass=$app_id" "$entry" || problem "the desktop entry's StartupWMClass is not $app_id"
  grep -qx "Exec=/usr/bin/terre" "$entry" || problem "the desktop entry does not start /usr/bin/terre"
  out=$(desktop-file-validate "$entry" 2>&1) || problem "desktop-file-validate fails"
  [ -z "$out" ] || problem "desktop-file-validate: $out"
fi
if [ ! -f "$metainfo" ]; then
  problem "no AppStream file named after $app_id: $(ls "$usr/share/metainfo")"
else
  grep -qF "<id>$app_id</id>" "$metainfo" || problem "the AppStream id is not $app_id"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    problem "the AppStream file does not launch $app_id.desktop"
  grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" || problem "the AppStream home page is not $homepage"
  grep -qF "<url type=\"bugtracker\">$bugtracker</url>" "$metainfo" || problem "the AppStream bug tracker is not $bugtracker"
  out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || problem "appstreamcli validate --no-net fails: $out"
  ! grep -qE '^[EW]: ' <<<"$out" || problem "appstreamcli validate --no-net: $out"
fi
zcat "$usr/share/man/man1/terre.1.gz" | grep -qxF ".UR $homepage" || problem "the manual page does not name $homepage"
grep -qaF "$app_id" "$usr/libexec/terre/terre" || problem "the viewer does not carry the window class $app_id"

# The compile lines of the viewer's own targets: the caller's level 3, and
# no level 2 added by the project.
for flags in "$build"/CMakeFiles/terre*.dir/flags.make; do
  grep -q -- '-D_FORTIFY_SOURCE=3' "$flags" || problem "$(basename "$(dirname "$flags")") is not compiled with -D_FORTIFY_SOURCE=3"
  ! grep -q -- '-D_FORTIFY_SOURCE=2' "$flags" || problem "$(basename "$(dirname "$flags")") is compiled with -D_FORTIFY_SOURCE=2"
done
say "compile line of the viewer: $(sed -n 's/^CXX_FLAGS = //p' "$build/CMakeFiles/terre.dir/flags.make")"

summary() { grep -E '^[0-9]+% tests passed' "$area/$1.log" || echo "no summary"; }
say "without a display: $(summary no-display); skipped for want of one: $skipped"
say "under xvfb-run, -LE build: $(summary xvfb)"
say "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
rm -rf "$area"
if [ ${#problems[@]} -gt 0 ]; then
  say "The packager's build failed ${#problems[@]} check(s):"
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
say "The packager's build of $(basename "$tarball") passed every check."
