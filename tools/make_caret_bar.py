#!/usr/bin/env python3
"""Writes the typing caret bar, a small opaque bar as an RGBA PNG.

Usage: make_caret_bar.py [output path [colour RRGGBB]]
(default: game/cg/sys/type/type_bar.png, white)
"""
import os
import struct
import sys
import zlib

WIDTH = 2
HEIGHT = 24


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, rgba):
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "game", "cg", "sys", "type", "type_bar.png")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out + ".tmp", "wb") as f:
        colour = sys.argv[2] if len(sys.argv) > 2 else "ffffff"
        rgb = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
        f.write(png(WIDTH, HEIGHT, rgb + (255,)))
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
