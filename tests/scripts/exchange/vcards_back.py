#!/usr/bin/python3
"""Checks through python3-vobject, a parser of its own, that every property
of the vCards that went in comes back out.

usage: vcards_back.py OUT.vcf IN.vcf...

A card of IN is found in OUT by its UID, else by its FN, else by its N
(among the cards of that key, the one that holds most of it).
Each of its properties but VERSION, PRODID and REV (the format, the program
that wrote the file and when: the export is ours, and a new revision) must
be in the card out with the same value (texts, structured values,
pictures, sounds and keys as the bytes they decode to) and the same types
(TYPE values and 2.1's bare types, in any case; PREF=1 is TYPE=pref).
Prints what is missing; status 1 when anything is.
"""
import re
import sys

import vobject

SKIP = {"VERSION", "PRODID", "REV"}
SJIS_VARIANTS = str.maketrans({"\u2212": "\uff0d", "\u301c": "\uff5e", "\u2016": "\u2225", "\u00a2": "\uffe0",
                               "\u00a3": "\uffe1", "\u00ac": "\uffe2", "\u2014": "\u2015"})
NOT_TYPES = {"QUOTED-PRINTABLE", "BASE64", "B", "8BIT", "7BIT", "INTERNET"}


# vobject reads a picture's 4.0 data: URI as a list cut at its comma; it is
# given to it in 3.0's inline form, which it decodes.
DATA_URI = re.compile(r"^((?:[\w-]+\.)?(?:PHOTO|LOGO|SOUND|KEY)(?:;[^:\r\n]*)?):data:[\w-]+/([\w.+-]+);base64,",
                      re.M | re.I)


def decode(raw):
    """The file's text: UTF-16 with its byte-order mark, else UTF-8, else
    Shift-JIS (Microsoft's code page, as Japanese phones write it)."""
    if raw[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return raw.decode("utf-16")
    try:
        return raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        return raw.decode("cp932")


def read(path):
    with open(path, "rb") as f:
        text = DATA_URI.sub(lambda m: "%s;ENCODING=b;TYPE=%s:" % (m.group(1), m.group(2).upper()), decode(f.read()))
    return list(vobject.readComponents(text, allowQP=True))


def types(prop):
    found = set()
    for key, values in prop.params.items():
        if key == "TYPE":
            found |= {v.lower() for value in values for v in value.split(",")}
        elif key == "PREF" and values == ["1"]:
            found.add("pref")
    found |= {s.lower() for s in prop.singletonparams if s.upper() not in NOT_TYPES}
    found -= {t.lower() for t in NOT_TYPES}
    # 3.0 names an inline picture's format as its TYPE, 4.0 in its data: URI.
    if prop.name.upper() in ("PHOTO", "LOGO", "SOUND", "KEY"):
        found = set()
    return found


def value(prop):
    v = prop.value
    if prop.name.upper() == "TEL" and isinstance(v, str) and v.startswith("tel:"):
        return v[4:]
    if isinstance(v, bytes):
        return v
    # A line end inside a value as 2.1's quoted-printable gives it; the
    # characters that Shift-JIS tables map apart (vobject reads 2.1's
    # SHIFT_JIS by the JIS table, the cards by Microsoft's) as one.
    return str(v).replace("\r\n", "\n").translate(SJIS_VARIANTS)


def props(card):
    out = []
    for name, plist in card.contents.items():
        if name.upper() in SKIP:
            continue
        for p in plist:
            out.append((name.upper(), (p.group or "").lower(), value(p), frozenset(types(p))))
    return out


def key(card):
    if "uid" in card.contents:
        return ("uid", card.uid.value)
    if "fn" in card.contents and card.fn.value:
        return ("fn", card.fn.value)
    return ("n", str(card.n.value) if "n" in card.contents else "")


def main():
    out_cards = read(sys.argv[1])
    # Each key to every card that has it: two sources may hold one person.
    index = {}
    for c in out_cards:
        for k in {key(c), ("fn", c.fn.value if "fn" in c.contents else ""),
                  ("n", str(c.n.value) if "n" in c.contents else "")}:
            index.setdefault(k, []).append(c)
    missing = 0
    for path in sys.argv[2:]:
        for card in read(path):
            kind, name = key(card)
            candidates = index.get((kind, name), [])
            if not candidates:
                print("%s: card %s %s: not in the export" % (path, kind, name))
                missing += 1
                continue
            wanted = props(card)
            lost = min(([p for p in wanted if p not in props(c)] for c in candidates), key=len)
            for p in lost:
                print("%s: card %s: %s not back" % (path, name, p))
            missing += len(lost)
    sys.exit(1 if missing else 0)


main()
