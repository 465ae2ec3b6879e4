#!/usr/bin/env python3
"""Writes the demo game's typing table, game/system/typing.ini, from one table of units.

Each unit is a run of kana with the romaji spellings that type it. The katakana units, the
small-tsu doublings and the punctuation follow from the same table, so every spelling is
written the same way everywhere. The file is Shift-JIS with CR LF line ends, one "keys,kana"
line per spelling. A line that opens with two commas is the comma key's.

Usage: make_typing_table.py [output path]   (default: game/system/typing.ini beside tools/)
"""
import os
import sys

# Hiragana units and their spellings, the usual Hepburn spelling first.
UNITS = [
    ("あ", "a"), ("い", "i"), ("う", "u"), ("え", "e"), ("お", "o"),
    ("か", "ka ca"), ("き", "ki"), ("く", "ku cu qu"), ("け", "ke"), ("こ", "ko co"),
    ("さ", "sa"), ("し", "shi si ci"), ("す", "su"), ("せ", "se ce"), ("そ", "so"),
    ("た", "ta"), ("ち", "chi ti"), ("つ", "tsu tu"), ("て", "te"), ("と", "to"),
    ("な", "na"), ("に", "ni"), ("ぬ", "nu"), ("ね", "ne"), ("の", "no"),
    ("は", "ha"), ("ひ", "hi"), ("ふ", "fu hu"), ("へ", "he"), ("ほ", "ho"),
    ("ま", "ma"), ("み", "mi"), ("む", "mu"), ("め", "me"), ("も", "mo"),
    ("や", "ya"), ("ゆ", "yu"), ("よ", "yo"),
    ("ら", "ra"), ("り", "ri"), ("る", "ru"), ("れ", "re"), ("ろ", "ro"),
    ("わ", "wa"), ("ゐ", "wyi"), ("ゑ", "wye"), ("を", "wo"),
    ("ん", "nn n' xn"),
    ("が", "ga"), ("ぎ", "gi"), ("ぐ", "gu"), ("げ", "ge"), ("ご", "go"),
    ("ざ", "za"), ("じ", "ji zi"), ("ず", "zu"), ("ぜ", "ze"), ("ぞ", "zo"),
    ("だ", "da"), ("ぢ", "di"), ("づ", "du"), ("で", "de"), ("ど", "do"),
    ("ば", "ba"), ("び", "bi"), ("ぶ", "bu"), ("べ", "be"), ("ぼ", "bo"),
    ("ぱ", "pa"), ("ぴ", "pi"), ("ぷ", "pu"), ("ぺ", "pe"), ("ぽ", "po"),
    ("ぁ", "xa la"), ("ぃ", "xi li"), ("ぅ", "xu lu"), ("ぇ", "xe le"), ("ぉ", "xo lo"),
    ("ゃ", "xya lya"), ("ゅ", "xyu lyu"), ("ょ", "xyo lyo"), ("ゎ", "xwa lwa"),
    ("っ", "xtu ltu xtsu ltsu"),
    ("きゃ", "kya"), ("きゅ", "kyu"), ("きょ", "kyo"),
    ("しゃ", "sha sya"), ("しゅ", "shu syu"), ("しょ", "sho syo"), ("しぇ", "she sye"),
    ("ちゃ", "cha tya cya"), ("ちゅ", "chu tyu cyu"), ("ちょ", "cho tyo cyo"),
    ("ちぇ", "che tye cye"),
    ("にゃ", "nya"), ("にゅ", "nyu"), ("にょ", "nyo"),
    ("ひゃ", "hya"), ("ひゅ", "hyu"), ("ひょ", "hyo"),
    ("みゃ", "mya"), ("みゅ", "myu"), ("みょ", "myo"),
    ("りゃ", "rya"), ("りゅ", "ryu"), ("りょ", "ryo"),
    ("ぎゃ", "gya"), ("ぎゅ", "gyu"), ("ぎょ", "gyo"),
    ("じゃ", "ja zya jya"), ("じゅ", "ju zyu jyu"), ("じょ", "jo zyo jyo"),
    ("じぇ", "je zye jye"),
    ("ぢゃ", "dya"), ("ぢゅ", "dyu"), ("ぢょ", "dyo"),
    ("びゃ", "bya"), ("びゅ", "byu"), ("びょ", "byo"),
    ("ぴゃ", "pya"), ("ぴゅ", "pyu"), ("ぴょ", "pyo"),
    ("ふぁ", "fa"), ("ふぃ", "fi"), ("ふぇ", "fe"), ("ふぉ", "fo"),
    ("てぃ", "thi"), ("でぃ", "dhi"), ("でゅ", "dhu"), ("とぅ", "twu"), ("どぅ", "dwu"),
]

# Units that only katakana has (small ka and ke, the voiced u).
KATAKANA_UNITS = [
    ("ヵ", "xka lka"), ("ヶ", "xke lke"),
    ("ヴ", "vu"), ("ヴァ", "va"), ("ヴィ", "vi"), ("ヴェ", "ve"), ("ヴォ", "vo"),
]

# Marks shared by both scripts.
MARKS = [
    ("ー", "-"), ("、", ","), ("。", "."), ("「", "["), ("」", "]"), ("！", "!"), ("？", "?"),
]

# Units that start with one of these letters can follow a small tsu, which doubles it.
DOUBLING_LETTERS = set("kgsztdhfbpmyrwjcv")


def katakana(text):
    """The katakana of a hiragana text (the long vowel mark and other marks stay)."""
    out = []
    for ch in text:
        code = ord(ch)
        out.append(chr(code + 0x60) if 0x3041 <= code <= 0x3096 else ch)
    return "".join(out)


def doubled(spellings):
    """Spellings of the unit after a small tsu: the first letter twice, and "tch" for "ch"."""
    out = []
    for s in spellings:
        if s[0] not in DOUBLING_LETTERS:
            continue
        out.append(s[0] + s)
        if s.startswith("ch"):
            out.append("t" + s)
    return out


def all_units():
    """Every (kana, [spellings]) the table holds, hiragana, katakana, doublings and marks."""
    hiragana = [(k, s.split()) for k, s in UNITS]
    units = list(hiragana)
    units += [(katakana(k), s) for k, s in hiragana]
    units += [(k, s.split()) for k, s in KATAKANA_UNITS]
    singles = list(units)
    for kana, spellings in singles:
        if kana in ("っ", "ッ") or kana[0] in "ぁぃぅぇぉゃゅょゎァィゥェォャュョヮヵヶんン":
            continue
        tsu = "ッ" if "\u30a0" <= kana[0] <= "\u30ff" else "っ"
        more = doubled(spellings)
        if more:
            units.append((tsu + kana, more))
    units += [(k, s.split()) for k, s in MARKS]
    return units


def table_lines():
    lines = []
    for kana, spellings in all_units():
        for keys in spellings:
            # The keys end at the first comma; the comma key opens its line with two.
            lines.append("%s,%s" % (keys, kana))
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "game", "system",
                                                             "typing.ini")
    data = "".join(line + "\r\n" for line in table_lines()).encode("cp932")
    with open(out + ".tmp", "wb") as f:
        f.write(data)
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
