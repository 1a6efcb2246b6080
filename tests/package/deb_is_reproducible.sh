#!/usr/bin/env bash
# Builds the Debian package twice, from two copies of the sources at different
# paths into build directories at different paths, the second one under
# another umask and a little later, with the same SOURCE_DATE_EPOCH, and
# checks that the two packages are the same bytes. On a difference, shows
# where they differ (diffoscope when it is installed).
#
#   deb_is_reproducible.sh SOURCE_DIR CXX CC
set -euo pipefail
source=$1 cxx=$2 cc=$3
scratch=$(mktemp -d -t terre-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

# A copy of the sources without build directories, git metadata or releases.
copy_sources() {
  mkdir -p "$1"
  tar -C "$source" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -C "$1" -xf -
}

# package SOURCES BUILD_DIR UMASK: configures and builds the viewer under
# UMASK, then packs it as scripts/package does (umask 022), and prints the
# package's path.
package() {
  local sources=$1 build=$2 mask=$3 log="$2.log"
  (
    umask "$mask"
    "${CMAKE:-cmake}" -S "$sources" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
      -DBUILD_TESTING=OFF &&
      "${CMAKE:-cmake}" --build "$build" --target terre -j 2
  ) >"$log" 2>&1 || fail "building in $build failed:
$(tail -n 40 "$log")"
  (cd "$build" && umask 022 && SOURCE_DATE_EPOCH=1700000000 "${CPACK:-cpack}" -G DEB) >>"$log" 2>&1 ||
    fail "cpack in $build failed:
$(tail -n 40 "$log")"
  local debs=("$build"/terre_*.deb)
  [ -f "${debs[0]}" ] || fail "cpack made no package in $build"
  printf '%s\n' "${debs[0]}"
}

copy_sources "$scratch/a/src"
copy_sources "$scratch/second-copy/of-the/sources"
first=$(package "$scratch/a/src" "$scratch/a/build" 022)
# Two seconds at least between the two packs, so that a time taken from the
# clock rather than SOURCE_DATE_EPOCH shows.
sleep 2
second=$(package "$scratch/second-copy/of-the/sources" "$scratch/second-copy/build-elsewhere" 002)

[ "$(basename "$first")" = "$(basename "$second")" ] || fail "two names: $first and $second"
if ! cmp -s "$first" "$second"; then
  echo "FAIL: the two builds of $(basename "$first") differ:"
  if command -v diffoscope >/dev/null; then
    diffoscope "$first" "$second" | head -n 80 || true
  else
    cmp -l "$first" "$second" | head -n 20 || true
    echo "(install diffoscope to see which parts differ)"
  fi
  exit 1
fi
# Same bytes could still both name their own paths' common part.
dpkg-deb -x "$first" "$scratch/unpacked"
leaks=$(grep -rlaF "$scratch" "$scratch/unpacked" || true)
[ -z "$leaks" ] || fail "files of the package name the build's paths: $leaks"
echo "$(basename "$first"): the same $(stat -c %s "$first") bytes from two copies at different paths, umasks and times"
