#!/bin/sh
# Regenerates the effect tests' golden frames from the ASan build (or the build folder given).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/asan}
cmake --build "$build" --target make_effect_goldens
"$build/make_effect_goldens"
