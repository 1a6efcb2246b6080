#!/usr/bin/env bash
# Builds the Debian package from a build directory, unpacks it into a scratch
# root and checks its fields, its files and its launcher; then starts the
# unpacked bin/terre from a directory without the image, on the X display of
# the test run, and expects the Earth after Space, the viewer's own process
# id on its window and the window class that the desktop entry names.
#
#   deb_installs_a_working_viewer.sh BUILD_DIR SOURCE_DIR VERSION E2E_TESTS
set -euo pipefail
build=$1 source=$2 version=$3 e2e_tests=$4
source "$(dirname "$0")/installation.sh"

scratch=$(mktemp -d -t terre-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The package, made by CPack in the scratch directory.
"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack did not make the package" >&2; exit 1; }
deb="$scratch/cpack/terre_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$scratch/cpack" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = terre ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)'"
name_and_address='^.+ <.+@.+>$'
[[ "$(field Maintainer)" =~ $name_and_address ]] || fail "Maintainer is '$(field Maintainer)', expected 'Name <address>'"
[ "$(field Description | wc -l)" -ge 2 ] || fail "the Description has no long text"
echo "Depends: $(field Depends)"

# Every path in the package lies under /usr.
outside=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "the package holds paths outside /usr: $outside"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
check_installation "$root/usr" /usr "$source" "$version" deb
check_launcher "$root/usr"

# Depends names the package of every library the viewer links, as this
# system resolves them.
depends=$(field Depends)
viewer="$root/usr/libexec/terre/terre"
for soname in $(objdump -p "$viewer" | awk '$1 == "NEEDED" { print $2 }'); do
  path=$(ldd "$viewer" | awk -v l="$soname" '$1 == l { print $3 }')
  owner=""
  for candidate in "$path" "/usr$path" "$(readlink -f "$path")"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | awk -F': ' '$2 != "" { sub(/:.*/, "", $1); print $1; exit }') || true
    [ -n "$owner" ] && break
  done
  if [ -z "$owner" ]; then
    fail "no Debian package owns $soname ($path)"
  elif ! [[ ", $depends," =~ ,\ "$owner"[\ ,] ]]; then
    fail "Depends does not name $owner, which brings $soname"
  fi
done

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES check(s) failed" >&2; exit 1; }

# The unpacked launcher, started in an empty directory, shows the Earth; it
# needs an X display. Without one the test ends here, skipped (status 77),
# unless every test is required (TERRE_REQUIRE_ALL_TESTS=1).
if [ -z "${DISPLAY:-}" ]; then
  if [ "${TERRE_REQUIRE_ALL_TESTS:-}" = 1 ]; then
    echo "FAIL: DISPLAY is not set, and TERRE_REQUIRE_ALL_TESTS=1 requires the unpacked launcher to be started" >&2
    exit 1
  fi
  echo "$(basename "$deb"): every check passed but the unpacked launcher's run, skipped: no X display: DISPLAY is not set"
  exit 77
fi
TERRE_E2E_LAUNCHER="$root/usr/bin/terre" TERRE_E2E_DESKTOP_ENTRY="$root/usr/share/applications/$TERRE_APP_ID.desktop" "$e2e_tests" \
  --gtest_filter=InstalledLauncher.ShowsTheEarthFromADirectoryWithoutTheImage >"$scratch/e2e.log" 2>&1 || true
cat "$scratch/e2e.log"
grep -q '^\[       OK \] InstalledLauncher.ShowsTheEarthFromADirectoryWithoutTheImage' "$scratch/e2e.log" ||
  fail "the unpacked bin/terre did not show the Earth"

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES check(s) failed" >&2; exit 1; }
echo "$(basename "$deb"): every check passed"
