# A picture of a business card dropped on the card list, through the real
# program, headless: the entry form opens filled in from the picture, f-9
# registers the card as one typed in; a file that is no picture gives a
# message box and no card.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
"$PY" "$ORNEKA_SRC/tests/scripts/scan/make_cards.py" "$work/set" 2 3
picture="$work/set/card001-bilingual-scan.png"
quit="key F10
key F10
key RETURN"

run_orneka "key RETURN
key F1
drop $picture
text-dump $work/form.txt
key F9
text-dump $work/list.txt
drop $work/set/truth.json
text-dump $work/refused.txt
key RETURN
$quit"
expect_status 0 "a picture dropped on the list"
"$PY" - "$work/set/truth.json" "$work/form.txt" "$work/list.txt" <<'PY' || fail "the dropped card's fields"
import json, sys
card = json.load(open(sys.argv[1], encoding="utf-8"))["card001-bilingual-scan.png"]
form, listing = (open(p, encoding="utf-8").read() for p in sys.argv[2:4])
bad = [k for k in ("company1", "name", "tel") if card[k] not in form]
bad += ["list: name"] if card["name"].split()[0] not in listing else []
print(*bad)
sys.exit(1 if bad else 0)
PY
grep -q "この画像からは名刺を読み取れません" "$work/refused.txt" || fail "no message for a file that is no picture"
[ "$failures" = 0 ] || exit 1
echo "scan_drop: all passed"
