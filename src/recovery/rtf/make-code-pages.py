#!/usr/bin/env python3
"""Writes CodePageTables.inc: the upper halves (0x80-0xFF) of the single-byte
code pages RTF and Word documents name, from the mapping tables Python's
codecs carry. 0 marks a byte the code page leaves undefined."""
import sys

PAGES = [(437, "cp437"), (850, "cp850"), (874, "cp874"), (1250, "cp1250"), (1251, "cp1251"),
         (1252, "cp1252"), (1253, "cp1253"), (1254, "cp1254"), (1255, "cp1255"),
         (1256, "cp1256"), (1257, "cp1257"), (1258, "cp1258"), (10000, "mac_roman")]

out = ["// Made by make-code-pages.py; do not edit.", "// clang-format off", ""]
for number, codec in PAGES:
    values = []
    for byte in range(0x80, 0x100):
        try:
            values.append(ord(bytes([byte]).decode(codec)))
        except UnicodeDecodeError:
            values.append(0)
    out.append("{%d, {" % number)
    for row in range(0, 128, 8):
        out.append("    " + ", ".join("0x%04X" % v for v in values[row:row + 8]) + ",")
    out.append("}},")
out.append("    // clang-format on")
sys.stdout.write("\n".join(out) + "\n")
