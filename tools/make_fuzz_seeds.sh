#!/bin/sh
# Rewrites the binary fuzz seeds under tests/data/fuzz/ from the ASan build (or the build folder
# given); commit what changed.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/asan}
cmake --build "$build" --target make_fuzz_seeds
"$build/make_fuzz_seeds" "$root/tests/data/fuzz"
