#!/usr/bin/env bash
# Runs one libFuzzer target on its corpus folder and passes only when it fuzzed: it must have
# read its whole starting corpus, gone on to inputs of its own and ended by itself with status 0.
# A target that stops on its starting corpus (a crash, a leak or a time-out there) or that runs
# no input beyond it fails, whatever status it ends with.
#   tools/run_fuzz_target.sh TARGET CORPUS [libFuzzer options...]
set -u
if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET CORPUS [libFuzzer options...]" >&2
    exit 2
fi
target="$1"
corpus="$2"
shift 2
output="$("$target" "$@" "$corpus" 2>&1)"
status=$?
printf '%s\n' "$output"
name="$(basename "$target")"
if [ "$status" -ne 0 ]; then
    echo "$name: ended with status $status" >&2
    exit 1
fi
# libFuzzer counts its runs: "#N INITED" once the starting corpus is read, "Done N runs" at the end.
inited="$(printf '%s\n' "$output" | sed -n 's/^#\([0-9][0-9]*\)[[:space:]][[:space:]]*INITED.*/\1/p' | tail -n 1)"
done_runs="$(printf '%s\n' "$output" | sed -n 's/^Done \([0-9][0-9]*\) runs.*/\1/p' | tail -n 1)"
if [ -z "$inited" ]; then
    echo "$name: stopped before it had read its starting corpus" >&2
    exit 1
fi
if [ -z "$done_runs" ] || [ "$done_runs" -le "$inited" ]; then
    echo "$name: ran no input beyond its starting corpus" >&2
    exit 1
fi
echo "$name: fuzzed $((done_runs - inited)) inputs beyond its starting corpus of $inited"
