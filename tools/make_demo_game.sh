#!/usr/bin/env bash
# Writes the demo game's text data into game/ as Shift-JIS with CR LF line ends, from the
# UTF-8 sources in tools/demo/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
game="$here/../game"
mkdir -p "$game/system" "$game/script"
to_sjis() { sed 's/$/\r/' "$1" | iconv -f UTF-8 -t CP932 > "$2"; }
to_sjis "$here/demo/System.ini.utf8" "$game/system/System.ini"
to_sjis "$here/demo/typing.ini.utf8" "$game/system/typing.ini"
to_sjis "$here/demo/start.txt.utf8" "$game/script/start.txt"
