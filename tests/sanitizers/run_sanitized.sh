#!/bin/sh
# Runs a test program built under the sanitizers, as CTest would, with its
# output and status. LeakSanitizer checks for leaks when the program ends,
# stopping its threads through a tracer of its own; under load that tracer
# has been seen to crash ("Tracer caught signal 11", then "LeakSanitizer has
# encountered a fatal error") after every test had passed, a fault of the
# checker's and not of the program's. Then, and only then, the program runs
# once more and that run's outcome stands; any other failure, a leak report
# among them, stands as it is.
output=$(mktemp) || exit 1
"$@" >"$output" 2>&1
status=$?
cat "$output"
if [ "$status" -ne 0 ] && grep -q '^Tracer caught signal' "$output" &&
   grep -q 'LeakSanitizer has encountered a fatal error' "$output"; then
  rm -f "$output"
  echo "run_sanitized.sh: LeakSanitizer's tracer crashed at the leak check; running the program once more"
  "$@"
  exit $?
fi
rm -f "$output"
exit "$status"
