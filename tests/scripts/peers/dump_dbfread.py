#!/usr/bin/python3
"""Dumps a table file as python3-dbfread reads it (format: cards_expected.py).

dbfread decodes the field names and texts itself, strictly as CP932; the
names are encoded back only to print them as hex.
"""
import sys

from dbfread import DBF


def main(path):
    table = DBF(path, encoding="cp932", char_decode_errors="strict", load=True)
    print("records %d" % len(table.records))
    for i, f in enumerate(table.fields, 1):
        print("field %d %s %s %d %d" % (i, f.name.encode("cp932").hex().upper(), f.type, f.length,
                                         f.decimal_count))
    for k, record in enumerate(table.records, 1):
        for i, value in enumerate(record.values(), 1):
            print("value %d %d %s" % (k, i, "" if value is None else str(value).rstrip(" \0")))


if __name__ == "__main__":
    main(sys.argv[1])
