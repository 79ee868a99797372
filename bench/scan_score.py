#!/usr/bin/env python3
"""Scores the scan command against the true fields of the generated cards,
and plain `tesseract -l jpn` with simple rules on the same pictures.

Usage: scan_score.py SET_DIR OURS_CSV OURS_REPORT BASELINE_DIR
  SET_DIR       the pictures and truth.json (tests/scripts/scan/make_cards.py)
  OURS_CSV      what `orneka-cards scan --format csv` wrote for the pictures,
                in truth.json's sorted order
  OURS_REPORT   its standard error
  BASELINE_DIR  NAME.txt: tesseract's text of each picture
Prints per field the share right, scans and photos apart, ours and the
baseline's, then the numbers and the wrong numbers stored without a report.
"""
import csv
import io
import json
import os
import re
import sys
import unicodedata

# kana: the reading a card prints (kana or romaji); kana_unprinted: the
# reading of a card that prints none, which only a dictionary gives (MeCab).
FIELDS = ["company1", "department", "position", "name", "kana", "kana_unprinted", "postcode", "address1", "address2",
          "tel", "fax", "pager", "other", "email", "url"]
NUMBERS = ["tel", "fax", "pager", "other"]
COLUMNS = {"company1": "会社名１", "department": "部署名", "position": "役職", "name": "氏名",
           "kana": "ふりがな", "postcode": "郵便番号", "address1": "住所１", "address2": "住所２",
           "tel": "電話代表", "pager": "電話ＰＢ", "other": "電話他１", "fax": "ＦＡＸ"}


def plain(text):
    """Spaces collapsed; a reading in hiragana whatever its width and script."""
    text = unicodedata.normalize("NFKC", re.sub(r"\s+", " ", text or "").strip())
    return "".join(chr(ord(c) - 0x60) if "ァ" <= c <= "ヶ" else c for c in text)


def same(a, b):
    return plain(a) == plain(b)


def ours(set_dir, csv_path, report_path, names, truth):
    rows = list(csv.DictReader(io.open(csv_path, encoding="utf-8", newline="")))
    report = io.open(report_path, encoding="utf-8", errors="replace").read().splitlines()
    got, flagged = {}, {}
    read = [n for n in names if any(l.startswith(os.path.join(set_dir, n) + ":0: card ") for l in report)]
    for name, row in zip(read, rows):
        fields = {k: row.get(c, "") for k, c in COLUMNS.items()}
        remarks = row.get("備考", "") + ";" + row.get("交換内容", "")
        m = re.search(r"〒(\d{3}-\d{4})", remarks)
        if m and not fields["postcode"]:
            fields["postcode"] = m.group(1)
        m = re.search(r"部署名 ([^;]+)", remarks)
        if m and not fields["department"]:
            fields["department"] = m.group(1).strip()
        prefix = os.path.join(set_dir, name) + ":"
        mine = [l for l in report if l.startswith(prefix)]
        for kind in ("EMAIL", "URL"):
            found = [re.search(r'%s "([^"]*)"' % kind, l) for l in mine]
            found = [f.group(1) for f in found if f]
            fields[kind.lower()] = found[0] if found else ""
        if "kana_unprinted" in truth[name]:
            fields["kana_unprinted"], fields["kana"] = fields["kana"], ""
        got[name] = fields
        flagged[name] = {k: any(COLUMNS[k] in l and ("mended" in l or "guessed" in l) for l in mine)
                         for k in NUMBERS}
    return got, flagged


def baseline(text):
    """Plain rules on tesseract's text, as a first attempt would write them."""
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    f = {}
    for l in lines:
        c = l.replace(" ", "")
        if "company1" not in f and re.search("株式会社|有限会社|合同会社", c):
            f["company1"] = c
        elif "department" not in f and re.search("[部課室]", c) and not re.search(r"\d", c):
            parts = l.split()
            f["department"] = parts[0]
            if len(parts) > 1:
                f["position"] = parts[-1]
        m = re.search(r"〒\s*(\d{3}-\d{4})\s*(.*)", l)
        if m:
            f["postcode"] = m.group(1)
            if m.group(2):
                f["address1"] = m.group(2).replace(" ", "")
        for key, label in (("fax", "FAX|Fax|ファクス"), ("pager", "携帯|Mobile"), ("other", "直通|Direct"),
                           ("tel", "TEL|Tel|電話")):
            m = re.search(r"(?:%s)\D{0,6}?(\d[\d-]{8,12}\d)" % label, l)
            if m and key not in f:
                f[key] = m.group(1)
        m = re.search(r"[\w.+-]+@[\w.-]+", l)
        if m:
            f["email"] = m.group(0)
        m = re.search(r"https?://\S+", l)
        if m:
            f["url"] = m.group(0)
    names = [l for l in lines if re.fullmatch(r"[一-龥々]{1,4} [一-龥々]{1,4}", l)]
    if names:
        f["name"] = names[0]
    return f


def score(truth, got, names, kinds):
    table = {}
    for kind in kinds:
        chosen = [n for n in names if n.endswith(kind)]
        for field in FIELDS:
            right = total = 0
            for n in chosen:
                want, have = truth[n].get(field, ""), got.get(n, {}).get(field, "")
                if want or have:
                    total += 1
                    right += same(want, have)
            table[(kind, field)] = (right, total)
    return table


def main():
    set_dir, csv_path, report_path, base_dir = sys.argv[1:5]
    truth = json.load(open(os.path.join(set_dir, "truth.json"), encoding="utf-8"))
    names = sorted(truth)
    got, flagged = ours(set_dir, csv_path, report_path, names, truth)
    base = {n: baseline(open(os.path.join(base_dir, n + ".txt"), encoding="utf-8").read()) for n in names}
    kinds = ["-scan.png", "-photo.jpg"]
    mine, theirs = score(truth, got, names, kinds), score(truth, base, names, kinds)
    print("%-15s %18s %18s %18s %18s" % ("field", "ours scans", "plain scans", "ours photos", "plain photos"))

    def pct(rt):
        return "%3d/%-3d %5.1f%%" % (rt[0], rt[1], 100.0 * rt[0] / rt[1] if rt[1] else 100.0)

    for field in FIELDS + ["ALL", "NUMBERS"]:
        cells = []
        for kind in kinds:
            for table in (mine, theirs):
                keys = FIELDS if field == "ALL" else NUMBERS if field == "NUMBERS" else [field]
                r = sum(table[(kind, k)][0] for k in keys)
                t = sum(table[(kind, k)][1] for k in keys)
                cells.append(pct((r, t)))
        print("%-15s %18s %18s %18s %18s" % (field, cells[0], cells[1], cells[2], cells[3]))
    wrong = silent = 0
    for n in names:
        for k in NUMBERS:
            have = got.get(n, {}).get(k, "")
            if have and not same(have, truth[n].get(k, "")):
                wrong += 1
                silent += not flagged.get(n, {}).get(k, False)
    print("numbers stored wrong: %d, of them without a word in the report: %d" % (wrong, silent))
    print("pictures giving no card: %d of %d" % (len(names) - len(got), len(names)))


if __name__ == "__main__":
    main()
