#!/usr/bin/env bash
# Runs one libFuzzer target on its corpus folder and passes only when it fuzzed: it must have
# read its whole starting corpus, gone on to inputs of its own and ended by itself with status 0.
# A target that stops on its starting corpus (a crash, a leak or a time-out there) or that runs
# no input beyond it fails, whatever status it ends with. It reports the target's coverage at
# the start of the run (its starting corpus read) and at the end.
#
# With Q2_FUZZ_COVERAGE_MUST_GROW=1 the run starts from a copy of the corpus folder (its seeds),
# made in the temporary folder and removed afterwards, and passes only when the coverage grew
# over the run: a target whose inputs never get past a check stays where its seeds put it.
#   tools/run_fuzz_target.sh TARGET CORPUS [libFuzzer options...]
set -u
if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET CORPUS [libFuzzer options...]" >&2
    exit 2
fi
target="$1"
corpus="$2"
shift 2
name="$(basename "$target")"
must_grow="${Q2_FUZZ_COVERAGE_MUST_GROW:-0}"
if [ "$must_grow" = 1 ]; then
    work="$(mktemp -d "${TMPDIR:-/tmp}/$name-corpus-XXXXXX")" || exit 1
    trap 'rm -rf "$work"' EXIT
    cp -R "$corpus/." "$work/" || exit 1
    corpus="$work"
fi
output="$("$target" "$@" "$corpus" 2>&1)"
status=$?
printf '%s\n' "$output"
if [ "$status" -ne 0 ]; then
    echo "$name: ended with status $status" >&2
    exit 1
fi
# libFuzzer counts its runs: "#N INITED cov: C ..." once the starting corpus is read, "#N DONE
# cov: C ..." and "Done N runs" at the end.
inited="$(printf '%s\n' "$output" | sed -n 's/^#\([0-9][0-9]*\)[[:space:]][[:space:]]*INITED.*/\1/p' | tail -n 1)"
done_runs="$(printf '%s\n' "$output" | sed -n 's/^Done \([0-9][0-9]*\) runs.*/\1/p' | tail -n 1)"
coverage_at() {
    printf '%s\n' "$output" | sed -n "s/^#[0-9][0-9]*[[:space:]][[:space:]]*$1[[:space:]].*cov: \([0-9][0-9]*\).*/\1/p" | tail -n 1
}
start_coverage="$(coverage_at INITED)"
end_coverage="$(coverage_at DONE)"
if [ -z "$inited" ]; then
    echo "$name: stopped before it had read its starting corpus" >&2
    exit 1
fi
if [ -z "$done_runs" ] || [ "$done_runs" -le "$inited" ]; then
    echo "$name: ran no input beyond its starting corpus" >&2
    exit 1
fi
echo "$name: fuzzed $((done_runs - inited)) inputs beyond its starting corpus of $inited;" \
    "coverage ${start_coverage:-?} at the start, ${end_coverage:-?} at the end"
if [ "$must_grow" = 1 ]; then
    if [ -z "$start_coverage" ] || [ -z "$end_coverage" ] || [ "$end_coverage" -le "$start_coverage" ]; then
        echo "$name: its coverage did not grow over the run" >&2
        exit 1
    fi
fi
