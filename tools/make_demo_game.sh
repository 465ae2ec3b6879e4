#!/usr/bin/env bash
# Writes the demo game's data into game/: the text data as Shift-JIS with CR LF line ends, from
# the UTF-8 sources in tools/demo/, the typing table from its table of units, and the caret bar.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
game="$here/../game"
mkdir -p "$game/system" "$game/script"
to_sjis() { sed 's/$/\r/' "$1" | iconv -f UTF-8 -t CP932 > "$2"; }
to_sjis "$here/demo/System.ini.utf8" "$game/system/System.ini"
to_sjis "$here/demo/start.txt.utf8" "$game/script/start.txt"
python3 "$here/make_typing_table.py" "$game/system/typing.ini"
python3 "$here/make_caret_bar.py" "$game/cg/sys/type/type_bar.png"
