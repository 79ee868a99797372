#!/bin/bash
# Export and import of N cards through orneka-cards in each format, against
# the sqlite3 shell's own CSV import (.import --csv) and export (.mode csv)
# of the same cards as a table of 22 text columns, in the same run.
#
# Both sides do the same work. A card file keeps four indexes (name kana,
# telephone, company, address) up to date on every import, and an export
# walks the name-kana index. So the SQLite table carries the same four
# indexes, created before the import as a card file has them, and its
# export reads the rows ORDER BY the kana column, through that index. The
# SQLite side is otherwise at its usual best: .import runs in one
# transaction, the export is one SELECT.
#
# Prints: workload=NAME n=N peer=sqlite ours_ms=X peer_ms=Y ratio=X/Y
# Usage: bench/exchange.sh BUILD WORK [N]   (default N 50000)
set -euo pipefail
build=$(cd "$1" && pwd) work=$(cd "$2" && pwd) n=${3:-50000}
src=$(cd "$(dirname "$0")/.." && pwd)
tool="$build/orneka-cards"
ms() { date +%s%N; }
# best MS of three runs of a command (its set-up done by the caller's PREP).
best() {
  local prep=$1 run=$2 best=999999999 start end
  for _ in 1 2 3; do
    eval "$prep"
    start=$(ms); eval "$run"; end=$(ms)
    best=$(( (end - start) / 1000000 < best ? (end - start) / 1000000 : best ))
  done
  echo "$best"
}
report() { awk -v w="$1" -v n="$n" -v a="$2" -v b="$3" \
  'BEGIN { printf "workload=%s n=%d peer=sqlite ours_ms=%d peer_ms=%d ratio=%.2f\n", w, n, a, b, a / (b ? b : 1) }'; }

empty_cards() { rm -rf "$work/cards" && mkdir "$work/cards" && python3 "$src/tests/scripts/program/make_table.py" "$work/cards/VOSK.DBF"; }
# N cards with every field holding text, as a full card file would.
python3 "$src/bench/full_cards.py" "$work/cards.txt" "$n"
empty_cards
"$tool" -C "$work/cards" import "$work/cards.txt" >/dev/null 2>&1
cp -r "$work/cards" "$work/full"
"$tool" -C "$work/full" export --format csv "$work/cards.csv" >/dev/null
header=$(head -n 1 "$work/cards.csv" | tr -d '\r')
columns=$(sed 's/[^,]*/"&" TEXT/g' <<<"$header")
column() { cut -d , -f "$1" <<<"$header"; }  # the name of the Nth CSV column
kana=$(column 8) tel=$(column 12) company=$(column 1) address=$(column 10)
sqlite_table() {
  rm -f "$work/cards.db" && sqlite3 "$work/cards.db" "CREATE TABLE cards($columns);
    CREATE INDEX cards_kana ON cards(\"$kana\"); CREATE INDEX cards_tel ON cards(\"$tel\");
    CREATE INDEX cards_company ON cards(\"$company\"); CREATE INDEX cards_address ON cards(\"$address\");"
}
sqlite_table
sqlite3 "$work/cards.db" ".import --csv --skip 1 $work/cards.csv cards"

peer_export=$(best ":" "sqlite3 -csv -header '$work/cards.db' 'SELECT * FROM cards ORDER BY \"$kana\"' >'$work/peer.csv'")
peer_import=$(best sqlite_table "sqlite3 '$work/cards.db' '.import --csv --skip 1 $work/cards.csv cards'")
for format in exchange csv vcard; do
  ours=$(best ":" "'$tool' -C '$work/full' export --format $format '$work/out.$format' >/dev/null 2>&1")
  report "export_$format" "$ours" "$peer_export"
done
for format in exchange csv vcard; do
  ours=$(best empty_cards "'$tool' -C '$work/cards' import --format $format '$work/out.$format' >/dev/null 2>&1")
  report "import_$format" "$ours" "$peer_import"
done

# Cards that came from other address books keep what has no field in the
# card store (here three properties a card: two e-mail addresses and a
# URL); their vCard export reads the store once and writes them back. And
# the same cards as a vdir, one file a card, then again into that vdir.
python3 - "$work/out.vcard" "$work/kept.vcard" <<'PY'
import sys
cards = open(sys.argv[1], "rb").read().split(b"END:VCARD\r\n")[:-1]
with open(sys.argv[2], "wb") as out:
    for i, card in enumerate(cards):
        out.write(card + b"EMAIL;TYPE=work:person%d@example.com\r\nEMAIL;TYPE=home:p%d@example.org\r\n"
                  b"URL:https://localhost/cards/%d\r\nEND:VCARD\r\n" % (i, i, i))
PY
empty_cards
"$tool" -C "$work/cards" import --format vcard --truncate "$work/kept.vcard" >/dev/null 2>&1
ours=$(best ":" "'$tool' -C '$work/cards' export --format vcard '$work/kept_out.vcard' >/dev/null 2>&1")
report export_vcard_kept "$ours" "$peer_export"
ours=$(best "rm -rf '$work/vdir'" "'$tool' -C '$work/cards' export --format vdir '$work/vdir' >/dev/null 2>&1")
report export_vdir "$ours" "$peer_export"
# The same vdir exported again: every card's file holds its text already.
ours=$(best ":" "'$tool' -C '$work/cards' export --format vdir '$work/vdir' >/dev/null 2>&1")
report export_vdir_again "$ours" "$peer_export"
