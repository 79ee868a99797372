#!/usr/bin/python3
"""Dumps a table file as python3-dbfread reads it (format: expected.py).

dbfread decodes the field names and texts itself, strictly as CP932, and
parses numbers, dates and logicals; the names are encoded back only to print
them as hex.
"""
import sys

from dbfread import DBF


def normal(field, value):
    if value is None:
        return ""
    if field.type == "N":
        return "%.*f" % (field.decimal_count, value)
    if field.type == "D":
        return value.strftime("%Y%m%d")
    if field.type == "L":
        return "T" if value else "F"
    return str(value).rstrip(" \0")


def main(path):
    table = DBF(path, encoding="cp932", char_decode_errors="strict", load=True)
    print("records %d" % len(table.records))
    for i, f in enumerate(table.fields, 1):
        print("field %d %s %s %d %d" % (i, f.name.encode("cp932").hex().upper(), f.type, f.length,
                                         f.decimal_count))
    for k, record in enumerate(table.records, 1):
        for i, (field, value) in enumerate(zip(table.fields, record.values()), 1):
            print("value %d %d %s" % (k, i, normal(field, value)))


if __name__ == "__main__":
    main(sys.argv[1])
