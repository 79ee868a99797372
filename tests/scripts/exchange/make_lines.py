#!/usr/bin/python3
"""Writes exchange files (CP932, CR LF) for the import and export tests.

usage: make_lines.py KIND FILE

  cards    four cards in name order; the first fills every field to its
           length (556-byte line, quotes at both ends of a text)
  loose    22 lines read by the loose rules (two commas in a row, items
           after the 22nd, commas at both ends, a bare LF), then an empty line
  check    one card whose telephone number has a space in it, then one more
  long     a 1,000-byte line: a card, commas up to byte 639, another card
  eof      two cards, a 1Ah byte, a third card
  many     N cards (N from the environment variable CARDS)
"""
import os
import sys

LENGTHS = [40, 40, 5, 10, 20, 18, 20, 30, 6, 40, 40, 15, 15, 15, 15, 15, 15, 8, 4, 20, 40, 60]


def fill(text, n):
    raw = text.encode("cp932")
    out = b""
    while len(out) + len(raw) <= n:
        out += raw
    return out + b"x" * (n - len(out))


def full_card():
    f = [fill("株", 40), b'"' + fill("ｱ", 38) + b'"', b"ABCDE", fill("営業", 10), fill("部長", 20),
         fill("製造", 18), fill("山田", 20), fill("あ", 30), b"123-45", fill("東京都", 40),
         fill("千代田区", 40), b"(03)1234-567890", b"090-1234-567890", b"12345678901234-",
         b"(0120)123456789", b"080-9999-000011", b"03-3333-4444555", b"19940401", b"1230",
         fill("会議室", 20), fill("名刺交換", 40), fill("備考の例、", 60)]
    assert [len(x) for x in f] == LENGTHS
    return f


def card(company, name, kana, tel=b"", remark=""):
    f = [b""] * 22
    f[0], f[6], f[7], f[11], f[21] = company.encode("cp932"), name.encode("cp932"), \
        kana.encode("cp932"), tel, remark.encode("cp932")
    return f


def line(fields):
    return b",".join(b'"' + x + b'"' for x in fields)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    crlf = b"\r\n"
    if kind == "cards":
        cards = [full_card(), card("鈴木商店", "鈴木一郎", "いすずき", b"06-1111-2222", '"引用"'),
                 card("", "", "うえだ"), card("佐藤工業", "佐藤花子", "えさとう", b"", "a b")]
        data = b"".join(line(c) + crlf for c in cards)
    elif kind == "loose":
        lines = []
        for i in range(22):
            c = card("会社%d" % i, "名%d" % i, "かな%02d" % i)
            lines.append(line(c))
        lines[0] = lines[0].replace(b'","', b'",,"', 1)               # two commas in a row
        lines[1] = lines[1] + b',"extra1","extra2",junk'              # items after the 22nd
        lines[2] = b",," + lines[2] + b",,"                           # commas at both ends
        data = b"".join(l + crlf for l in lines[:3]) + lines[3] + b"\n" + \
            b"".join(l + crlf for l in lines[4:]) + crlf              # a bare LF, then an empty line
    elif kind == "check":
        data = line(card("検査", "誤番号", "けんさ", b"03 1234")) + crlf + \
            line(card("正常", "正番号", "せいじょう", b"03-1234")) + crlf
    elif kind == "long":
        first = line(card("前半", "前", "まえ", b"", "x" * 40))
        second = line(card("後半", "後", "あと", b"", "y" * 40))
        data = first + b"," * (639 - len(first)) + second
        data += b"," * (1000 - len(data))
        assert len(data) == 1000 and data[639:639 + len(second)] == second
        data += crlf
    elif kind == "eof":
        data = b"".join(line(card("社%d" % i, "名%d" % i, "か%d" % i)) + crlf for i in range(3))
        cut = data.index(line(card("社2", "名2", "か2")))
        data = data[:cut] + b"\x1a" + data[cut:]
    elif kind == "many":
        data = b"".join(line(card("社%d" % i, "名%d" % i, "か%05d" % i)) + crlf
                        for i in range(int(os.environ["CARDS"])))
    else:
        sys.exit("unknown kind " + kind)
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
