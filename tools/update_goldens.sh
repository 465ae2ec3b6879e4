#!/usr/bin/env bash
# Writes the golden pictures of the end-to-end picture tests anew: runs them (in the given build
# folder, build/asan by default) in the mode that writes tests/data/goldens/<scene>.png instead of
# comparing with it. Look at every golden that changed before committing it.
#   tools/update_goldens.sh [build folder] [ctest name pattern]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/asan}"
pattern="${2:-_e2e}"
cmake --build "$build" -j8
(cd "$build" && Q2_UPDATE_GOLDENS=1 ctest -j4 --output-on-failure -R "$pattern")
git -C "$here" status --short -- tests/data/goldens
