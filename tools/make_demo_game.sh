#!/usr/bin/env bash
# make_demo_game.sh [SOURCE [GAME]]
# Writes a game into GAME (game/ by default) from the UTF-8 System.ini.utf8 and *.txt.utf8 scripts
# of SOURCE (tools/demo/ by default), the way a shipped game is laid out:
#   system/   System.ini and typing.ini (Shift-JIS, CR LF), and the typing caret bar's picture
#             under cg/sys/type/ (read at start-up, so it stays a loose file);
#   script/   the scripts, converted from the UTF-8 sources to Shift-JIS, CR LF;
#   cg.qma, sound.qma, voice.qma, movie.qma
#             the data archives: pictures, music and sound effects, voices and the opening film,
#             made by tools/make_demo_assets.sh and packed with qma_pack.
# QMA_PACK names the qma_pack program; without it the script builds it in build/release.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
source="$(cd "${1:-$here/demo}" && pwd)"
mkdir -p "${2:-$root/game}"
game="$(cd "${2:-$root/game}" && pwd)"
mkdir -p "$game/system" "$game/script"
to_sjis() { sed 's/$/\r/' "$1" | iconv -f UTF-8 -t CP932 > "$2"; }
to_sjis "$source/System.ini.utf8" "$game/system/System.ini"
rm -f "$game"/script/*.txt
for script in "$source"/*.txt.utf8; do
  name="$(basename "$script" .utf8)"
  to_sjis "$script" "$game/script/$name"
done
python3 "$here/make_typing_table.py" "$game/system/typing.ini"
# The caret stands on the round's light panel: dark blue like the round's text.
python3 "$here/make_caret_bar.py" "$game/cg/sys/type/type_bar.png" 183868

pack="${QMA_PACK:-}"
if [ -z "$pack" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ2_TESTS=OFF >/dev/null
  cmake --build "$root/build/release" --target qma_pack >/dev/null
  pack="$root/build/release/tools/qma_pack"
fi
assets="$(mktemp -d)"
trap 'rm -rf "$assets"' EXIT
"$here/make_demo_assets.sh" "$assets"
# A path a/b/c is looked up as b/c in the archives whose names begin with a.
for archive in cg sound voice movie; do
  "$pack" "$assets/$archive" "$game/$archive.qma"
done
