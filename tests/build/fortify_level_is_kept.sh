#!/usr/bin/env bash
# Usage: fortify_level_is_kept.sh CMAKE SOURCE_DIR CXX CC
#
# Configures optimised builds of the viewer in scratch directories and reads
# the compile lines of its objects (compile_commands.json): with no
# _FORTIFY_SOURCE in the caller's flags, level 2 is added (unless the
# compiler defines one by itself); with a distribution's level 3 in CXXFLAGS,
# whether as -D or as -Wp,-D, level 3 stays and level 2 appears nowhere.
set -euo pipefail
cmake=$1 source=$2 cxx=$3 cc=$4
scratch=$(mktemp -d -t terre-fortify-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

# lines NAME CXXFLAGS: configures $scratch/NAME as a Release build of the
# viewer alone with those CXXFLAGS and prints the compile line of main.cpp.
lines() {
  local name=$1 flags=$2
  CXXFLAGS=$flags "$cmake" -S "$source" -B "$scratch/$name" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/$name.log" 2>&1 ||
    fail "$name: configuring failed:"$'\n'"$(tail -n 30 "$scratch/$name.log")"
  grep -F '"command"' "$scratch/$name/compile_commands.json" | grep -F 'app/main.cpp' ||
    fail "$name: no compile line for app/main.cpp in compile_commands.json"
}

plain=$(lines plain "")
if grep -q '^TERRE_CXX_FORTIFIES_BY_ITSELF:INTERNAL=1$' "$scratch/plain/CMakeCache.txt"; then
  grep -q -- '_FORTIFY_SOURCE' <<<"$plain" && fail "plain: the compiler fortifies by itself, yet a level was added: $plain"
else
  grep -q -- '-D_FORTIFY_SOURCE=2' <<<"$plain" || fail "plain: level 2 was not added: $plain"
fi

for flag in -D_FORTIFY_SOURCE=3 -Wp,-D_FORTIFY_SOURCE=3; do
  name=level3${flag%%,*}
  line=$(lines "$name" "-O2 $flag")
  grep -qF -- "$flag" <<<"$line" || fail "$name: the caller's $flag is missing: $line"
  grep -q -- '_FORTIFY_SOURCE=2' <<<"$line" && fail "$name: level 2 added beside the caller's $flag: $line"
done
echo "level 2 where the caller gives none; the caller's level 3 kept alone"
