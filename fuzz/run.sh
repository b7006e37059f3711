#!/usr/bin/env bash
# Runs fuzz targets one after the other: fuzz/run.sh BUILD_DIR SECONDS TARGET...
# Each target works on a copy of its seed corpus in BUILD_DIR/fuzz-work/TARGET
# (what it finds stays there, the seeds in fuzz/corpus stay small) and writes
# crashes to BUILD_DIR/fuzz-work/TARGET-artifacts/. The summary line of each
# run goes to BUILD_DIR/fuzz-work/TARGET.log. FUZZ_SEED, when set, fixes the
# random seed, so that a short run explores the same inputs every time.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"; seconds="$2"; shift 2
status=0
for target in "$@"; do
  work="$build/fuzz-work/$target"
  mkdir -p "$work" "$work-artifacts"
  cp -n "$here/corpus/$target"/* "$work"/ 2>/dev/null || true
  "$build/bin/$target" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
    -print_final_stats=1 ${FUZZ_SEED:+-seed=$FUZZ_SEED} -artifact_prefix="$work-artifacts/" >"$work.log" 2>&1 || status=1
  tail -n 20 "$work.log" | grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|Done|SUMMARY' \
    | sed "s/^/$target: /"
done
exit $status
