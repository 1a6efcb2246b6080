#!/usr/bin/env bash
# Usage: skips_without_display.sh GTEST_PROGRAM FILTER PLAIN_PROGRAM [ARGUMENT...]
#
# The display check of tests/support/display.h, through two real test
# programs started without DISPLAY: the GoogleTest case FILTER of
# GTEST_PROGRAM is skipped with the reason that CTest recognises and the
# program exits 0, and PLAIN_PROGRAM (with its ARGUMENTs) exits 77; with
# TERRE_REQUIRE_ALL_TESTS=1 both fail instead, without that reason.
set -euo pipefail
gtest_program=$1 filter=$2
shift 2
reason="no X display: DISPLAY is not set"

fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

# run REQUIRED PROGRAM ARGUMENT...: the program's status and output without
# DISPLAY, with TERRE_REQUIRE_ALL_TESTS set to REQUIRED.
run() {
  local required=$1
  shift
  status=0
  output=$(env -u DISPLAY TERRE_REQUIRE_ALL_TESTS="$required" "$@" 2>&1) || status=$?
}

run "" "$gtest_program" --gtest_filter="$filter"
[ "$status" -eq 0 ] || fail "without DISPLAY, $filter ended with status $status:"$'\n'"$output"
grep -q '^\[  SKIPPED \]' <<<"$output" && grep -qF "$reason" <<<"$output" ||
  fail "without DISPLAY, $filter was not skipped with the reason '$reason':"$'\n'"$output"

run 1 "$gtest_program" --gtest_filter="$filter"
[ "$status" -ne 0 ] || fail "with TERRE_REQUIRE_ALL_TESTS=1 and no DISPLAY, $filter passed:"$'\n'"$output"
! grep -qF "$reason" <<<"$output" || fail "the failure carries the skip's reason, which CTest would take for a skip:"$'\n'"$output"

run "" "$@"
[ "$status" -eq 77 ] || fail "without DISPLAY, $1 ended with status $status, not 77:"$'\n'"$output"
run 1 "$@"
[ "$status" -ne 0 ] && [ "$status" -ne 77 ] ||
  fail "with TERRE_REQUIRE_ALL_TESTS=1 and no DISPLAY, $1 ended with status $status"
! grep -qF "$reason" <<<"$output" || fail "$1's failure carries the skip's reason:"$'\n'"$output"
echo "Without a display the tests skip, and with TERRE_REQUIRE_ALL_TESTS=1 they fail."
