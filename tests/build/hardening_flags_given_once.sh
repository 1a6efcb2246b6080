#!/usr/bin/env bash
# Usage: hardening_flags_given_once.sh CMAKE SOURCE_DIR CXX CC
#
# Configures builds of the viewer in scratch directories (the viewer alone,
# build type None as distributions build) and reads the compile line of
# app/main.cpp and the viewer's link line: with a distribution's flags in
# CXXFLAGS and LDFLAGS (Debian's hardening=+all), each hardening flag is
# there once; with none, the project adds each; a caller's opposite choice
# (-fno-stack-protector, -Wno-format) is kept, with nothing added against it.
set -euo pipefail
cmake=$1 source=$2 cxx=$3 cc=$4
scratch=$(mktemp -d -t terre-hardening-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# configure NAME CXXFLAGS LDFLAGS: configures $scratch/NAME and sets line to
# the compile line of main.cpp and link to the viewer's link line.
configure() {
  local name=$1
  CXXFLAGS=$2 LDFLAGS=$3 "$cmake" -S "$source" -B "$scratch/$name" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >"$scratch/$name.log" 2>&1 || { cat "$scratch/$name.log"; fail "$name: configuring failed"; exit 1; }
  line=$(grep -F '"command"' "$scratch/$name/compile_commands.json" | grep -F 'app/main.cpp') ||
    { fail "$name: no compile line for app/main.cpp"; exit 1; }
  link=$(cat "$scratch/$name/CMakeFiles/terre.dir/link.txt")
}
# times FLAG TEXT: how many words of TEXT are FLAG.
times() { tr ' "' '\n\n' <<<"$2" | grep -cxF -- "$1" || true; }
# probed FLAG NAME: whether the compiler took FLAG when NAME was configured.
probed() {
  local variable
  variable=$(printf '%s' "TERRE_CXX_HAS$1" | tr -c 'A-Za-z0-9_' '_')
  grep -q "^$variable:INTERNAL=1$" "$scratch/$2/CMakeCache.txt"
}

compile_flags="-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security"
cases=(
  "plain||"
  "distribution|-g -O2 $compile_flags -fcf-protection -D_FORTIFY_SOURCE=2|-Wl,-z,relro -Wl,-z,now"
  "one-word-linker|-O2|-Wl,-z,relro,-z,now"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name cxxflags ldflags <<<"$case"
  configure "$name" "$cxxflags" "$ldflags"
  for flag in $compile_flags; do
    probed "$flag" "$name" || continue
    [ "$(times "$flag" "$line")" = 1 ] || fail "$name: $flag is on main.cpp's compile line $(times "$flag" "$line") times: $line"
  done
  for flag in relro now; do
    count=$(grep -oE -- "-z[ ,]$flag([ ,]|$)" <<<"$link" | wc -l)
    [ "$count" = 1 ] || fail "$name: -z $flag is on the viewer's link line $count times: $link"
  done
done

configure opposite "-O2 -fno-stack-protector -Wno-format" ""
for flag in -fstack-protector-strong -Wformat -Werror=format-security; do
  case $flag in
    -Werror=format-security) ;;
    *) [ "$(times "$flag" "$line")" = 0 ] || fail "opposite: $flag was added against the caller's choice: $line" ;;
  esac
done

[ "$failures" -eq 0 ] || exit 1
echo "each hardening flag once, whoever gives it; the caller's opposite choice kept"
