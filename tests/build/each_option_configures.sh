#!/usr/bin/env bash
# Usage: each_option_configures.sh CMAKE SOURCE_DIR CXX CC
#
# Every option of docs/building.md's table, each alone away from its
# default, and the combinations that the guides give, configures and
# generates in a scratch directory: an imported target that only one
# folder's scope can see, a check that runs only with another option on,
# fails here, at generate, rather than on a user's machine. The options are
# read from the table itself, so a new row is tried without more; a row
# whose option is not a switch needs its value below.
#
# Builds are left to the steps that already make them: everything on at
# once (scripts/test), the viewer alone (scripts/run), without X11 and
# without the test packages (build.viewer_builds_without_test_packages),
# a distribution's id, addresses and licences (scripts/test-in-root 13
# packager), a time scale (scripts/test-arm64).
set -euo pipefail
cmake=$1 source=$2 cxx=$3 cc=$4
scratch=$(mktemp -d -t terre-options-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

# The value that each option which is not ON/OFF is tried with.
declare -A values=(
  [TERRE_APP_ID]=org.example.Terre
  [TERRE_HOMEPAGE]=https://terre.example.net
  [TERRE_BUGTRACKER]=https://bugs.example.net/terre
  [TERRE_DOWNLOADS]=https://terre.example.net/files
  [TERRE_E2E_TIME_SCALE]=4
)

# The table's rows: | `NAME` | `DEFAULT` or words | what it does |
mapfile -t rows < <(sed -n 's/^| `\([A-Z0-9_]*\)` | \([^|]*\) |.*/\1 \2/p' "$source/docs/building.md")
[ "${#rows[@]}" -gt 0 ] || fail "no option found in the table of $source/docs/building.md"

runs=()
for row in "${rows[@]}"; do
  name=${row%% *} default=${row#* }
  default=${default//\`/}
  default=${default%% }
  case $default in
    ON) runs+=("$name -D$name=OFF") ;;
    OFF) runs+=("$name -D$name=ON") ;;
    *)
      [ -n "${values[$name]:-}" ] || fail "docs/building.md's option $name is not a switch, and this test has no value to try it with"
      runs+=("$name -D$name=${values[$name]}") ;;
  esac
done
# The combinations that the guides give.
runs+=(
  "distribution-id -DTERRE_APP_ID=org.example.Terre -DTERRE_HOMEPAGE=https://terre.example.net -DTERRE_BUGTRACKER=https://bugs.example.net/terre"
  "packager -DTERRE_INSTALL_LICENSES=OFF -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr"
  "old-name -DTERRE_BUILD_TESTS=OFF"
  "every-group -DBUILD_TESTING=ON -DTERRE_BUILD_BENCH=ON -DTERRE_SANITIZED_TESTS=ON"
)

# The defaults first; each run then starts from their cache, as a user's
# second configure with one -D does, so that the compiler's checks, which no
# option changes, run once. Then all at once, each in its own directory.
configure() {
  local label=$1
  shift
  # shellcheck disable=SC2068  # the options are words
  "$cmake" -S "$source" -B "$scratch/$label" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" $@ \
    >"$scratch/$label.log" 2>&1
}
configure defaults || fail "the defaults do not configure and generate:
$(tail -n 40 "$scratch/defaults.log")"
pids=()
for run in "${runs[@]}"; do
  read -r label options <<<"$run"
  mkdir -p "$scratch/$label/CMakeFiles"
  sed "s|$scratch/defaults|$scratch/$label|g" "$scratch/defaults/CMakeCache.txt" >"$scratch/$label/CMakeCache.txt"
  cp -r "$scratch/defaults/CMakeFiles/"[0-9]* "$scratch/$label/CMakeFiles/"
  configure "$label" "$options" &
  pids+=($!)
done
failed=0
for i in "${!runs[@]}"; do
  read -r label options <<<"${runs[$i]}"
  if ! wait "${pids[$i]}"; then
    # Asked to require every group, a configure on a machine that lacks a
    # group's package stops, naming it, as it should.
    if [[ " $options " == *" -DTERRE_REQUIRE_ALL_TESTS=ON "* ]] &&
      grep -q "left out: install the Debian package" "$scratch/defaults.log" &&
      [ "$(grep -c "^CMake Error" "$scratch/$label.log")" = 1 ] &&
      grep -A2 "^CMake Error" "$scratch/$label.log" | grep -q "left out: install the Debian package"; then
      echo "$options stops, as it should here, for want of a package: $(grep -m1 -o "left out: install.*" "$scratch/$label.log")"
      continue
    fi
    printf 'FAIL: %s does not configure and generate:\n' "$options"
    grep -E "^CMake Error" -A8 "$scratch/$label.log" | head -n 30 || tail -n 20 "$scratch/$label.log"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "Each of the ${#rows[@]} documented options alone, and the guides' $((${#runs[@]} - ${#rows[@]})) combinations, configure and generate."
