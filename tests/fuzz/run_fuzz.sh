#!/usr/bin/env bash
# Runs the PNG decoder fuzzer and fails on any finding (crash, UB, leak, hang,
# or an allocation failure that aborts instead of failing the load).
#
#   run_fuzz.sh FUZZER WORKDIR [SECONDS]
#
# First every input in regressions/ runs once; then the fuzzer runs for
# SECONDS (default 60) from a fresh copy of the PngSuite in WORKDIR/corpus.
# Findings land in WORKDIR/artifacts; reproduce one with `FUZZER FILE`.
set -euo pipefail

fuzzer=$1
work=$2
seconds=${3:-60}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
regressions=$here/regressions
seeds=$here/../data/pngsuite

# The loader allocates whatever size the PNG header claims (up to 1,000,000 x
# 1,000,000 pixels, libpng's limit). Past 1 GB, malloc returns null as on a
# machine without the memory, so the loader must fail the load with its "out
# of memory" error; without this ASan would abort on sizes it cannot serve
# (allocation-size-too-big) and libFuzzer would flag any allocation past its
# malloc limit, though failing cleanly is the loader's job there.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=1024${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
options=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10)

rm -rf "${work:?}"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/*.png "$work/corpus/"

echo "== regression inputs"
"$fuzzer" "${options[@]}" "$regressions"/*.png 2>"$work/regressions.log" || {
  cat "$work/regressions.log"
  echo "FAILED: a regression input in $regressions crashed the decoder"
  exit 1
}

# A header too large to allocate must end in the loader's own error line.
for huge in "$regressions"/header-1000000x1000000.png "$regressions"/header-20000x20000.png; do
  "$fuzzer" "${options[@]}" "$huge" >"$work/huge.log" 2>&1 || true
  if ! grep -q '^libpng error: Visual PNG: out of memory$' "$work/huge.log"; then
    cat "$work/huge.log"
    echo "FAILED: expected 'libpng error: Visual PNG: out of memory' for $(basename "$huge")"
    exit 1
  fi
done
echo "regression inputs passed"

echo "== fuzzing for ${seconds}s from the PngSuite"
# Standard error of the decoder (libpng's error lines) is closed: the fuzzer's
# own report still comes through, less ASan's note on each refused allocation.
if ! "$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -close_fd_mask=2 -artifact_prefix="$work/artifacts/" "$work/corpus" 2>&1 \
    | sed -u '/AddressSanitizer failed to allocate/d' | tee "$work/fuzz.log"; then
  echo "FAILED: the fuzzer found an input that breaks the decoder:"
  ls -l "$work/artifacts"
  exit 1
fi
# libFuzzer stops checking for leaks, and goes on, when the decoder's memory
# grows across runs without LeakSanitizer finding a leak.
if grep -q 'disabled leak detection' "$work/fuzz.log"; then
  echo "FAILED: memory grew across runs, so libFuzzer stopped checking for leaks"
  exit 1
fi
