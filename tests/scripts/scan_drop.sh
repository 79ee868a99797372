# A picture of a business card dropped on the card list, through the real
# program, headless: the entry form opens filled in from the picture, f-9
# registers the card as one typed in; a file that is no picture gives a
# message box and no card; a dropped vCard file is imported with a message
# box of its count and reports, a CSV file's value that has no field kept in
# the card store.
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

printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:山田 太郎\r\nN:山田;太郎;;;\r\nEMAIL:taro@example.jp\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:佐藤 花子\r\nN:佐藤;花子;;;\r\nEND:VCARD\r\n' >"$work/two.VCF"
printf '氏名,電話代表\r\n鈴木 一郎,03-1234-abcd\r\n' >"$work/odd.csv"
run_orneka "key RETURN
key F1
drop $work/two.VCF
text-dump $work/imported.txt
key RETURN
drop $work/odd.csv
text-dump $work/csv.txt
key RETURN
text-dump $work/list2.txt
$quit"
expect_status 0 "files dropped on the list"
grep -q "2件取り込みました（報告 0件）。" "$work/imported.txt" || fail "vCard import message: $(cat "$work/imported.txt")"
grep -q "1件取り込みました（報告 1件）。" "$work/csv.txt" || fail "CSV import message"
for name in "佐藤 花子" "山田 太郎" "鈴木 一郎"; do grep -q "$name" "$work/list2.txt" || fail "$name not listed"; done
# The number no field takes is kept in the card store, as the batch tool keeps it.
sqlite3 "$work/cwd/VOSK.STORE" "SELECT line FROM kept;" | grep -q "03-1234-abcd" || fail "the CSV's number not kept"
[ "$failures" = 0 ] || exit 1
echo "scan_drop: all passed"
