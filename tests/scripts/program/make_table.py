#!/usr/bin/python3
"""Writes a card table in the program's format, for whole-program tests.

usage: make_table.py FILE [--cards N] [--without FIELD] [--cut-descriptors]

The table has the 22 card fields (names in CP932); --without leaves one field
out (its name given in UTF-8). Each of the N cards gets texts of its own, the
rest of every field NUL. --cut-descriptors writes a header that promises all
descriptors and ends the file in the middle of the third one.
"""
import argparse
import struct

FIELDS = [
    ("会社名１", 41), ("会社名２", 41), ("略称名", 6), ("部署名", 11), ("役職", 21),
    ("職種", 19), ("氏名", 21), ("ふりがな", 31), ("郵便番号", 7), ("住所１", 41),
    ("住所２", 41), ("電話代表", 16), ("電話ＰＢ", 16), ("電話車", 16), ("電話他１", 16),
    ("電話他２", 16), ("ＦＡＸ", 16), ("交換日付", 9), ("交換時間", 5), ("交換場所", 21),
    ("交換内容", 41), ("備考", 61),
]

READINGS = ["たなか", "あおき", "やまだ", "さとう", "あおき", "わたなべ", "いとう"]


def card_text(name, i):
    if name == "ふりがな":
        return READINGS[i % len(READINGS)] + str(i)
    if name == "電話代表":
        return "03-%04d-%04d" % ((i * 37) % 10000, i)
    if name == "会社名１":
        return "株式会社%d" % ((i * 7) % 5)
    if name == "住所１":
        return "東京都%d区" % ((i * 3) % 11)
    if name == "氏名":
        return "名前%d" % i
    return ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--cards", type=int, default=0)
    ap.add_argument("--without")
    ap.add_argument("--cut-descriptors", action="store_true")
    a = ap.parse_args()

    fields = [(n, l) for n, l in FIELDS if n != a.without]
    reclen = 1 + sum(l for _, l in fields)
    hdrlen = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack("<B3BIHH20x", 3, 94, 1, 2, a.cards, hdrlen, reclen))
    for name, length in fields:
        raw = name.encode("cp932")
        out += raw.ljust(11, b"\0") + b"C" + bytes(4) + bytes([length, 0]) + bytes(14)
    out += b"\r"
    for i in range(a.cards):
        rec = bytearray(b" ")
        for name, length in fields:
            rec += card_text(name, i).encode("cp932")[: length - 1].ljust(length, b"\0")
        out += rec
    out += b"\x1a"
    if a.cut_descriptors:
        out = out[: 32 + 32 * 2 + 10]
    with open(a.file, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
