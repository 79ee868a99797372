#!/usr/bin/env bash
# orneka-cards scan through the recogniser on cards the test draws itself
# (tests/scripts/scan/make_cards.py): a two-language card as a clean scan
# and as a photo (turned, noisy, JPEG), a vertical card and a card taken
# sideways, read in one command; their fields in the CSV as export writes
# it, the report on standard error; a file that is no picture reported
# while the others are written; a picture far too large refused unread;
# --import appends the cards with their mail address, the recognised text
# and the picture's path kept in the card store, and refuses all when one
# picture gives no card.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"
"$PY" -c "import PIL" 2>/dev/null || { echo "python3-pil is missing"; exit 1; }

"$PY" "$ORNEKA_SRC/tests/scripts/scan/make_cards.py" "$work/set" 4 3
set=$work/set
# A scan turned a quarter, as a picture taken sideways is.
"$PY" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).transpose(Image.ROTATE_90).save(sys.argv[2])' \
  "$set/card002-furigana-scan.png" "$set/card002-furigana-turned.png"
"$PY" -c 'import json, sys; t = json.load(open(sys.argv[1])); t["card002-furigana-turned.png"] = t["card002-furigana-scan.png"]; json.dump(t, open(sys.argv[1], "w"))' "$set/truth.json"
pictures=("$set/card001-bilingual-scan.png" "$set/card001-bilingual-photo.jpg" "$set/card003-vertical-scan.png"
          "$set/card002-furigana-turned.png")
status=0
"$TOOL" scan "${pictures[@]}" >"$work/out.csv" 2>"$work/err" || status=$?
expect_status 0 "scan of four pictures"
[ "$(wc -l <"$work/out.csv")" = 5 ] || fail "a header and four cards: $(cat "$work/out.csv")"

# The true fields of each card, as the CSV holds them, in the order given.
"$PY" - "$set/truth.json" "$work/out.csv" "${pictures[@]##*/}" <<'PY' || fail "fields differ from the cards'"
import csv, json, sys
truth = json.load(open(sys.argv[1], encoding="utf-8"))
rows = list(csv.DictReader(open(sys.argv[2], encoding="utf-8", newline="")))
columns = {"company1": "会社名１", "name": "氏名", "tel": "電話代表", "fax": "ＦＡＸ"}
bad = 0
for name, row in zip(sys.argv[3:], rows):
    want = truth[name]
    for key, column in columns.items():
        if row[column] != want.get(key, ""):
            print("%s: %s is %r, not %r" % (name, column, row[column], want.get(key, "")))
            bad += 1
    if "〒" + want["postcode"] not in row["備考"]:
        print("%s: postcode not in the remarks: %r" % (name, row["備考"]))
        bad += 1
sys.exit(1 if bad else 0)
PY
grep -q "card001-bilingual-photo.jpg:0: card 2 of 4: .*cut out of its background" "$work/err" ||
  fail "the photo's card not cut out: $(grep photo "$work/err" | head -3)"
grep -q 'card003-vertical-scan.png:0: card 3 of 4: .*(columns and lines' "$work/err" || fail "vertical card not read as columns"
grep -q 'card002-furigana-turned.png:0: card 4 of 4: .*turned 1 quarter,' "$work/err" || fail "turned picture not set upright"
grep -q 'card001-bilingual-scan.png:[0-9]*: EMAIL "[a-z.]*@[a-z]*\.co\.jp" (sure [0-9]*)' "$work/err" || fail "mail address not reported"

# --- A file that is no picture: reported, the others written, status 1.
printf 'not a picture\n' >"$work/note.png"
status=0
"$TOOL" scan --format vcard "$work/note.png" "${pictures[0]}" >"$work/out.vcf" 2>"$work/err" || status=$?
expect_status 1 "a file that is no picture"
grep -q "note.png:0: not a picture that can be read" "$work/err" || fail "no-picture not reported: $(cat "$work/err")"
[ "$(grep -c '^BEGIN:VCARD' "$work/out.vcf")" = 1 ] || fail "the picture's card not written as a vCard"
grep -q '^EMAIL:[a-z.]*@' "$work/out.vcf" || fail "vCard without the mail address"

# --- A picture too large to be a card's is refused before it is read.
"$PY" -c 'import sys; from PIL import Image; Image.new("L", (10000, 9000), 255).save(sys.argv[1])' "$work/huge.png"
status=0
"$TOOL" scan "$work/huge.png" >/dev/null 2>"$work/err" || status=$?
expect_status 1 "a huge picture"
grep -q "huge.png:0: too large for a picture of a card (10000 x 9000 pixels)" "$work/err" || fail "huge picture: $(cat "$work/err")"

# --- --import: all or none, with what has no field kept in the store.
mkdir "$work/cards" && "$PY" "$PROGRAM_DIR/make_table.py" "$work/cards/VOSK.DBF"
status=0
"$TOOL" -C "$work/cards" scan --import "${pictures[0]}" "$work/note.png" >"$work/out" 2>"$work/err" || status=$?
expect_status 1 "import with a picture that gives no card"
grep -q "the card file is unchanged" "$work/err" || fail "refused import not said"
status=0
"$TOOL" -C "$work/cards" scan --import "${pictures[0]}" "${pictures[2]}" >"$work/out" 2>"$work/err" || status=$?
expect_status 0 "scan --import"
grep -q "2 cards imported" "$work/out" || fail "import count: $(cat "$work/out")"
"$TOOL" -C "$work/cards" list >"$work/list" 2>&1
[ "$(tail -n 1 "$work/list")" = "2 cards" ] || fail "cards after import: $(cat "$work/list")"
kept=$(sqlite3 "$work/cards/VOSK.STORE" "SELECT line FROM kept ORDER BY card, seq;")
grep -q '^EMAIL:' <<<"$kept" || fail "mail address not kept"
grep -q "^X-ORNEKA-SCAN-SOURCE:$set/card001-bilingual-scan.png$" <<<"$kept" || fail "picture's path not kept"
grep -q '^NOTE:.*\\n' <<<"$kept" || fail "recognised text not kept"

[ "$failures" = 0 ] || exit 1
echo "scan_cards: all passed"
