#!/usr/bin/python3
"""Dumps a table file as dbview shows it (format: expected.py).

dbview prints raw bytes: the record count with -i, the structure with -e -r,
and the records one line each with -b -r and a tab between fields.
"""
import subprocess
import sys


def run(*args):
    return subprocess.run(["dbview", *args], check=True, capture_output=True).stdout


def normal(kind, decimals, raw):
    text = raw.strip(b" \0").decode("cp932")
    if kind == "N":
        return "%.*f" % (decimals, float(text))
    return text


def main(path):
    info = run("-i", "-o", path).decode("ascii", "replace")
    count = int(next(l for l in info.splitlines() if l.startswith("Number of recs")).split(":")[1])
    fields = []
    for line in run("-e", "-o", "-r", path).split(b"\n")[1:]:
        parts = line.split(b"\t")
        if len(parts) == 4:
            fields.append((parts[0].rstrip(b" "), parts[1].strip().decode(), int(parts[2]), int(parts[3])))
    print("records %d" % count)
    for i, (name, kind, length, decimals) in enumerate(fields, 1):
        print("field %d %s %s %d %d" % (i, name.hex().upper(), kind, length, decimals))
    lines = [l for l in run("-b", "-r", "-d", "\t", path).split(b"\n") if l]
    for k, line in enumerate(lines, 1):
        for i, ((_, kind, _, decimals), raw) in enumerate(zip(fields, line.split(b"\t")), 1):
            print("value %d %d %s" % (k, i, normal(kind, decimals, raw)))


if __name__ == "__main__":
    main(sys.argv[1])
