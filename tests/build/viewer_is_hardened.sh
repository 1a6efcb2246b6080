#!/usr/bin/env bash
# Usage: viewer_is_hardened.sh HARDENING_CHECK VIEWER CONFIG
#
# hardening-check (Debian's devscripts) on the built viewer: it must find PIE,
# the stack protector, fortified functions, read-only relocations and
# immediate binding, as in a distribution's build. Fortified functions only
# in an optimised CONFIG, where the build asks for them. hardening-check's
# other checks (stack clash, control flow) are reported but not required.
set -euo pipefail
hardening_check=$1 viewer=$2 config=$3

required=("Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding")
case $config in
  Release | RelWithDebInfo | MinSizeRel) required+=("Fortify Source functions") ;;
  *) echo "A $config build is not optimised: fortified functions are not required." ;;
esac

# hardening-check exits 1 when any check of its own fails, including the ones
# not required here: its report decides.
report=$("$hardening_check" "$viewer" 2>&1) || true
printf '%s\n' "$report"

failed=0
for feature in "${required[@]}"; do
  line=$(grep -F " $feature: " <<<"$report" || true)
  case $line in
    *": yes"*) ;;
    *) printf 'FAIL: %s\n' "${line:-hardening-check reported nothing on "$feature"}"; failed=1 ;;
  esac
done
[ "$failed" -eq 0 ] || exit 1
echo "The viewer has every hardening feature required."
