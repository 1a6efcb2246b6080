#!/usr/bin/env bash
# Usage: viewer_builds_alone.sh CMAKE SOURCE_DIR CXX CC
#
# Configures the project in scratch directories with the packages that only
# tests and benchmarks need out of reach, and checks that the viewer still
# configures and builds, that each group left out says which Debian package
# brings it, and that a build asking for every group refuses to configure
# without them; that a plain configure builds neither benchmarks nor
# sanitized tests; and that Xlib, which the window needs on X11, is required
# unless TERRE_USE_X11 is off.
set -euo pipefail
cmake=$1 source=$2 cxx=$3 cc=$4
scratch=$(mktemp -d -t terre-build-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

# configure NAME OPTION...: configures $scratch/NAME; its output goes to
# $scratch/NAME.log. Returns cmake's status.
configure() {
  local name=$1
  shift
  "$cmake" -S "$source" -B "$scratch/$name" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" "$@" \
    >"$scratch/$name.log" 2>&1
}

expect_line() {
  local log=$1 group=$2 package=$3
  grep -qF -- "$group left out: install the Debian package $package" "$log" \
    || fail "$(basename "$log" .log): no line saying that $group needs $package; the output was:
$(cat "$log")"
}

build_viewer() {
  local name=$1
  "$cmake" --build "$scratch/$name" --target terre -j 2 >>"$scratch/$name.log" 2>&1 \
    || fail "$name: the viewer did not build:
$(tail -n 40 "$scratch/$name.log")"
  [ -x "$scratch/$name/terre" ] || fail "$name: no executable terre after the build"
  [ -f "$scratch/$name/Terre-02048.png" ] || fail "$name: no image beside the executable"
}

# Programs that are not there, for the tools found by path.
missing="$scratch/not-installed"

# 1. None of the optional packages, and every group asked for.
nothing=(
  -DTERRE_BUILD_BENCH=ON
  -DTERRE_SANITIZED_TESTS=ON
  -DTERRE_USE_X11=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON
  -DTERRE_CLANGXX="$missing/clang++"
  -DTERRE_MINGW_CXX="$missing/x86_64-w64-mingw32-g++"
  -DTERRE_REUSE="$missing/reuse"
  -DTERRE_LINTIAN="$missing/lintian"
  -DTERRE_APPSTREAMCLI="$missing/appstreamcli"
  -DTERRE_HARDENING_CHECK="$missing/hardening-check"
  -DTERRE_PYTHON3="$missing/python3"
)
configure nothing "${nothing[@]}" || fail "configuring without the optional packages failed:
$(cat "$scratch/nothing.log")"
expect_line "$scratch/nothing.log" "GoogleTest tests" libgtest-dev
expect_line "$scratch/nothing.log" "benchmarks" libbenchmark-dev
expect_line "$scratch/nothing.log" "PNG decoder fuzzer" clang
expect_line "$scratch/nothing.log" "Windows compile check" g++-mingw-w64-x86-64
expect_line "$scratch/nothing.log" "licence check" reuse
expect_line "$scratch/nothing.log" "package lint" lintian
expect_line "$scratch/nothing.log" "AppStream check" appstream
expect_line "$scratch/nothing.log" "hardening check" devscripts
expect_line "$scratch/nothing.log" "link check" python3
build_viewer nothing

# 2. X11 as installed but without its XTest extension: the machine of a
# newcomer who has GoogleTest but not libxtst-dev.
mkdir -p "$scratch/modules"
cat >"$scratch/modules/FindX11.cmake" <<'CMAKE'
include(${CMAKE_ROOT}/Modules/FindX11.cmake)
set(X11_Xtst_FOUND FALSE)
CMAKE
configure no-xtest -DCMAKE_MODULE_PATH="$scratch/modules" || fail "configuring without XTest failed:
$(cat "$scratch/no-xtest.log")"
expect_line "$scratch/no-xtest.log" "end-to-end and installation tests" libxtst-dev
build_viewer no-xtest
# The benchmarks and the sanitized builds are asked for; a plain configure
# has neither.
! grep -qE "benchmarks|sanitized|fuzzer" "$scratch/no-xtest.log" ||
  fail "a plain configure looked for the benchmarks or the sanitized builds:
$(grep -E "benchmarks|sanitized|fuzzer" "$scratch/no-xtest.log")"
[ ! -d "$scratch/no-xtest/bench" ] || fail "a plain configure set up the benchmarks"
listed=$(cd "$scratch/no-xtest" && "${cmake%cmake}ctest" -N -L sanitized 2>&1 | sed -n 's/^Total Tests: //p')
[ "$listed" = 0 ] || fail "a plain configure has ${listed:-an unknown number of} sanitized tests"

# 3. Asking for every group while one cannot be built stops at configure,
# with the same line.
if configure required -DTERRE_REQUIRE_ALL_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
  fail "configuring with TERRE_REQUIRE_ALL_TESTS succeeded although GoogleTest was out of reach"
fi
expect_line "$scratch/required.log" "GoogleTest tests" libgtest-dev

# 4. Without Xlib on an X11 platform configuring stops, naming its package.
if configure no-x11 -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON; then
  fail "configuring without Xlib succeeded although TERRE_USE_X11 is on"
fi
grep -qF "Install libx11-dev (Debian)" "$scratch/no-x11.log" || fail "no-x11: the error does not name libx11-dev:
$(cat "$scratch/no-x11.log")"

echo "The viewer builds without any test or benchmark package; every group left out names its package."
