#!/bin/sh
# Writes the stored-format fixtures of tests/data/formats from the ASan build (or the build folder
# given). Run once when a stored format is made or meant to change, never to make a test pass.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/asan}
cmake --build "$build" --target make_format_fixtures
"$build/tools/make_format_fixtures" "$root/tests/data/formats"
