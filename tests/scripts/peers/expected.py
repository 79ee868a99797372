#!/usr/bin/python3
"""Prints, in the peer dump format, the table that a .tsv file here describes.

A .tsv file: a first line of fields "NAME TYPE LENGTH DECIMALS", then one
line per record, the fields separated by tabs (UTF-8).

Dump format, shared by every reader in this folder (UTF-8 text):
    records N
    field I NAME TYPE LENGTH DECIMALS    one line per field, I from 1; NAME is
                                         the stored name as hex bytes (CP932)
    value K I TEXT                       field I of record K:
        C  the text without trailing blanks and NULs
        N  the number printed with the field's decimals
        D  YYYYMMDD
        L  T or F

--fold-names gives the names as Perl XBase stores and reads them: it turns
every byte a-z of a name into A-Z, Shift-JIS trail bytes included.
"""
import sys


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip("\n")]
    fields = []
    for spec in lines[0].split("\t"):
        name, kind, length, decimals = spec.split(" ")
        fields.append((name, kind, int(length), int(decimals)))
    return fields, [line.split("\t") for line in lines[1:]]


def normal(kind, decimals, text):
    if kind == "N":
        return "%.*f" % (decimals, float(text))
    return text.rstrip(" ")


def main(path, fold):
    fields, rows = read_tsv(path)
    print("records %d" % len(rows))
    for i, (name, kind, length, decimals) in enumerate(fields, 1):
        stored = name.encode("cp932")
        if fold:
            stored = stored.upper()  # bytes.upper() changes a-z only
        print("field %d %s %s %d %d" % (i, stored.hex().upper(), kind, length, decimals))
    for k, row in enumerate(rows, 1):
        for i, ((_, kind, _, decimals), value) in enumerate(zip(fields, row), 1):
            print("value %d %d %s" % (k, i, normal(kind, decimals, value)))


if __name__ == "__main__":
    main(sys.argv[1], "--fold-names" in sys.argv[2:])
