#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time from its committed seed corpus; exits non-zero on any
# finding (crash, sanitizer error, leak, timeout, out of memory). New inputs go to the work directory,
# never to the committed corpus; a finding is kept there as crash-*/timeout-*/oom-*.
# Usage: run_fuzzer.sh FUZZER SEED_DIR WORK_DIR SECONDS [extra libFuzzer options]
set -euo pipefail
fuzzer="$1" seeds="$2" work="$3" seconds="$4"
shift 4
mkdir -p "$work/corpus"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=16384 \
    -print_final_stats=1 "$@" "$work/corpus" "$seeds"
