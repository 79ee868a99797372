#!/usr/bin/env python3
"""Changes a card file the way another program would, behind the batch
tool's back: sets a field of a record, or removes a record as the program
does (the last record moved into its hole). Texts are ASCII.

Usage: dbf_edit.py VOSK.DBF set RECNO FIELD TEXT   (FIELD: 0-based field number)
       dbf_edit.py VOSK.DBF remove RECNO
"""
import struct
import sys


def main():
    path, what, recno = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(path, "r+b") as f:
        head = bytearray(f.read(32))
        count = struct.unpack_from("<I", head, 4)[0]
        header_len, record_len = struct.unpack_from("<HH", head, 8)
        at = header_len + (recno - 1) * record_len
        if what == "set":
            field, text = int(sys.argv[4]), sys.argv[5].encode("ascii")
            f.seek(32)
            widths = []
            while True:
                desc = f.read(32)
                if desc[0] == 0x0D:
                    break
                widths.append(desc[16])
            offset, length = sum(widths[:field]), widths[field]
            f.seek(at + 1 + offset)
            f.write(text[:length].ljust(length, b"\0"))
        elif what == "remove":
            last = header_len + (count - 1) * record_len
            f.seek(last)
            moved = f.read(record_len)
            f.seek(at)
            f.write(moved)
            f.truncate(last)
            f.seek(last)
            f.write(b"\x1a")
            struct.pack_into("<I", head, 4, count - 1)
            f.seek(0)
            f.write(head)


main()
