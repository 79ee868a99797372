#!/usr/bin/env bash
# A vCard import opens the card file and its store before it reads the
# input, and writes the cards to the store while the rest are still being
# read: a refused input leaves the store as it was (and makes none where
# there was none); a large input read in pieces gives every card its UID
# and its kept properties, a card in the middle that wants a reading gets
# it guessed (or said why not), and the store holds no entry of a card
# that did not come.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"

new_dir() { rm -rf "$work/$1" && mkdir "$work/$1" && "$PY" "$PROGRAM_DIR/make_table.py" "$work/$1/VOSK.DBF" --cards 3; }
tool() {
  local dir=$1
  shift
  status=0
  "$TOOL" -C "$work/$dir" "$@" >"$work/out" 2>"$work/err" || status=$?
}
# cards.py N FILE [CUT]: N vCards with UIDs, e-mail addresses and readings
# but card 1000's; CUT: the last card without its END.
cat >"$work/cards.py" <<'PY'
import sys
n, path, cut = int(sys.argv[1]), sys.argv[2], len(sys.argv) > 3
with open(path, "wb") as out:
    for i in range(n):
        reading = "" if i == 1000 else "SORT-STRING:やまだ %d\r\n" % i
        card = ("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:piece-%05d\r\nFN:山田 太郎%d\r\nN:山田;太郎%d;;;\r\n%s"
                "TEL;TYPE=WORK:03-1234-%04d\r\nEMAIL:yamada%d@localhost\r\nNOTE:%s\r\n" % (i, i, i, reading, i, i, "備考" * 200))
        out.write(card.encode() + (b"" if cut and i == n - 1 else b"END:VCARD\r\n"))
PY

# --- Refused: no store made where there was none; one that was there as it was.
"$PY" "$work/cards.py" 3000 "$work/cut.vcf" cut
new_dir a
tool a import --format vcard "$work/cut.vcf"
expect_status 1 "an input cut off"
grep -qF "the input is cut off" "$work/err" || fail "the cut not said: $(cat "$work/err")"
[ ! -e "$work/a/VOSK.STORE" ] || fail "a refused import left a card store"
tool a export --format vcard "$work/before.vcf"
cp "$work/a/VOSK.STORE" "$work/store.before"
tool a import --format vcard "$work/cut.vcf"
expect_status 1 "an input cut off, with a store"
cmp -s "$work/a/VOSK.STORE" "$work/store.before" || fail "a refused import changed the card store"
tool a export --format vcard "$work/after.vcf"
cmp -s "$work/before.vcf" "$work/after.vcf" || fail "after a refused import the cards are not as they were"

# --- A large input, read in pieces: every card with its UID and its kept address.
"$PY" "$work/cards.py" 3500 "$work/many.vcf"
[ "$(stat -c %s "$work/many.vcf")" -gt $((4 << 20)) ] || fail "the input is not large enough for pieces"
tool a import --format vcard "$work/many.vcf"
expect_status 0 "a large import"
grep -qE "card 1001: ふりがな: |no readings guessed" "$work/err" || fail "the reading of card 1001 not said: $(head -3 "$work/err")"
tool a export --format vcard "$work/all.vcf"
[ "$(grep -c '^BEGIN:VCARD' "$work/all.vcf")" = 3503 ] || fail "not every card in"
[ "$(grep -c '^UID:piece-' "$work/all.vcf")" = 3500 ] || fail "UIDs lost"
[ "$(grep -c '^EMAIL:yamada[0-9]*@localhost' "$work/all.vcf")" = 3500 ] || fail "kept addresses lost"
grep -A3 "^UID:piece-00999" "$work/all.vcf" | grep -qF 'FN:山田 太郎999' || fail "card 1000 not under its UID"
tool a import --format vcard "$work/many.vcf"
expect_status 0 "the same cards again"
tool a export --format vcard "$work/twice.vcf"
[ "$(grep "^UID:" "$work/twice.vcf" | sort -u | wc -l)" = 7003 ] || fail "cards that came twice share UIDs"

# --- An input file cut short by another program while it is read (it is
# mapped): status 1 and a message, nothing imported. The cut may come too
# late on a fast machine: then the import is whole, which is right too.
"$PY" "$work/cards.py" 20000 "$work/shrinking.vcf"
new_dir c
"$TOOL" -C "$work/c" import --format vcard "$work/shrinking.vcf" >"$work/out.cut" 2>"$work/err.cut" &
pid=$!
sleep 0.2
truncate -s 1000 "$work/shrinking.vcf"
cut_status=0
wait $pid || cut_status=$?
tool c list
count=$(tail -n 1 "$work/out")
if [ "$cut_status" = 1 ]; then
  grep -qF "cut short or unreadable while it was read; nothing imported" "$work/err.cut" ||
    fail "the cut not said: $(tail -n 2 "$work/err.cut")"
  [ "$count" = "3 cards" ] || fail "a cut-short input left part of it: $count"
else
  [ "$cut_status" = 0 ] && [ "$count" = "20003 cards" ] || fail "a cut-short input: status $cut_status, $count"
fi

finish
