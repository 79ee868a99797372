#!/usr/bin/python3
"""Prints, in the peer dump format, the card table that cards.tsv describes.

Dump format, shared by every reader in this folder (UTF-8 text):
    records N
    field I NAME TYPE LENGTH DECIMALS    one line per field, I from 1;
                                         NAME is the stored Shift-JIS
                                         name as hex bytes
    value K I TEXT                       field I of record K, without
                                         trailing blanks and NULs

--fold-names gives the names as Perl XBase stores and reads them: it turns
every byte a-z of a name into A-Z, Shift-JIS trail bytes included.
"""
import sys

SCHEMA = [("会社名１", 41), ("会社名２", 41), ("略称名", 6), ("部署名", 11), ("役職", 21),
          ("職種", 19), ("氏名", 21), ("ふりがな", 31), ("郵便番号", 7), ("住所１", 41),
          ("住所２", 41), ("電話代表", 16), ("電話ＰＢ", 16), ("電話車", 16), ("電話他１", 16),
          ("電話他２", 16), ("ＦＡＸ", 16), ("交換日付", 9), ("交換時間", 5), ("交換場所", 21),
          ("交換内容", 41), ("備考", 61)]


def main(path, fold):
    with open(path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip("\n")]
    print("records %d" % len(rows))
    for i, (name, length) in enumerate(SCHEMA, 1):
        stored = name.encode("cp932")
        if fold:
            stored = stored.upper()  # bytes.upper() changes a-z only
        print("field %d %s C %d 0" % (i, stored.hex().upper(), length))
    for k, row in enumerate(rows, 1):
        for i, value in enumerate(row, 1):
            print("value %d %d %s" % (k, i, value.rstrip(" ")))


if __name__ == "__main__":
    main(sys.argv[1], "--fold-names" in sys.argv[2:])
