#!/usr/bin/env bash
# The batch tool orneka-cards, linked without SDL, on real card files: round
# trips through the exchange format, CSV and vCard byte for byte; vCards
# written by other address books (2.1 in Shift-JIS with quoted-printable,
# 3.0, 4.0); refused input reported by line and leaving the card file
# unchanged; --truncate; --where and --order; check, reindex, duplicates;
# usage errors; no export onto the card file; the lock against the running
# program (two processes); a full disk; a large import cut short, its
# indexes built again at the next start.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"
LINES="$ORNEKA_SRC/tests/scripts/exchange/make_lines.py"
FIXTURES="$ORNEKA_SRC/tests/scripts/exchange"

new_dir() { rm -rf "$work/$1" && mkdir "$work/$1" && "$PY" "$PROGRAM_DIR/make_table.py" "$work/$1/VOSK.DBF"; }
# tool DIR ARGS...: runs the tool on the card file in $work/DIR; $status,
# $work/out, $work/err.
tool() {
  local dir=$1
  shift
  status=0
  "$TOOL" -C "$work/$dir" "$@" >"$work/out" 2>"$work/err" || status=$?
}
expect_err() { grep -qF -- "$1" "$work/err" || { fail "$2: '$1' not on standard error"; cat "$work/err"; }; }

# --- The batch tool stands on exchange and the card file alone: no screen
# toolkit, no SDL.
! ldd "$TOOL" | grep -qi sdl || fail "orneka-cards links SDL"

# --- Round trips: the exchange fixture in, every format out and back in
# again, out once more: the same bytes each time.
"$PY" "$LINES" cards "$work/in.txt"
new_dir a
tool a import "$work/in.txt"
expect_status 0 "exchange import"
tool a check
expect_status 0 "check after import"
for format in exchange csv vcard; do
  tool a export --format "$format" "$work/out.$format"
  expect_status 0 "$format export"
  new_dir b
  tool b import --format "$format" "$work/out.$format"
  expect_status 0 "$format import"
  tool b export --format "$format" "$work/back.$format"
  cmp -s "$work/out.$format" "$work/back.$format" || fail "$format round trip differs"
  tool b export - && cmp -s "$work/in.txt" "$work/out" || fail "$format round trip: other cards"
done
cmp -s "$work/in.txt" "$work/out.exchange" || fail "tool export differs from the program's format"
head -n 1 "$work/out.csv" | grep -q '^会社名１,会社名２,略称名,部署名,役職,職種,氏名,ふりがな,郵便番号,住所１' ||
  fail "CSV header row"
grep -q ',"""ｱ' "$work/out.csv" || fail "CSV: quotes inside a text doubled"
grep -q '^ORG:株株株' "$work/out.vcard" && grep -q '^TEL;TYPE=WORK,FAX:03-3333-4444555' "$work/out.vcard" ||
  fail "vCard properties"
awk '{ if (length($0) > 76) bad = 1 } END { exit bad }' "$work/out.vcard" || fail "vCard lines not folded"

# --- Two codes for one character: through UTF-8 the JIS code comes back
# for the NEC duplicate (879Ah -> 81E6h), the IBM code for the NEC-selected
# one (ED40h -> FA5Ch); a byte that is no character is U+FFFD and status 1.
new_dir d
printf '"\x87\x9a\xed\x40","","","","","","ab\x82","","","","","","","","","","","","","","",""\r\n' >"$work/codes.txt"
tool d import "$work/codes.txt"
tool d export --format csv "$work/codes.csv"
expect_status 1 "export of a byte that is no character"
expect_err "card 1 (record 1): bytes that are no Shift-JIS character, written as U+FFFD" "U+FFFD noted"
grep -q '^∵纊,,,,,,ab�,' "$work/codes.csv" || fail "CSV of the duplicate codes"
new_dir e
tool e import --format csv "$work/codes.csv"
expect_status 0 "U+FFFD has no Shift-JIS code: mended"
expect_err "codes.csv:2: 氏名: characters without a Shift-JIS code replaced: � → 〓 (the whole value kept" "U+FFFD as 〓"
new_dir e
sed -i 's/ab�//' "$work/codes.csv"
tool e import --format csv "$work/codes.csv"
tool e export -
[ "$(head -c 6 "$work/out" | od -An -tx1 | tr -d ' ')" = '2281e6fa5c22' ] || fail "codes back: $(head -c 6 "$work/out" | od -An -tx1)"

# --- An exchange file from another xBase program, its fields padded with
# blanks: the numbers, postcode, date and time are taken without the blanks
# at their end; a text keeps its blanks.
new_dir p
printf '"会社  ","","","","","","名前    ","","123-45 ","","","03-1234    ","","","","","06-1  ","19940101 ","1230  ","","",""\r\n' |
  iconv -f UTF-8 -t CP932 >"$work/padded.txt"
tool p import "$work/padded.txt"
expect_status 0 "padded exchange import"
tool p export -
printf '"会社  ","","","","","","名前    ","","123-45","","","03-1234","","","","","06-1","19940101","1230","","",""\r\n' |
  iconv -f UTF-8 -t CP932 | cmp -s - "$work/out" || fail "padded exchange import: $(iconv -f CP932 -t UTF-8 "$work/out")"

# --- Standard input: a CSV piped in.
new_dir s
status=0
"$TOOL" -C "$work/s" import --format csv - <"$work/out.csv" >"$work/out" 2>"$work/err" || status=$?
expect_status 0 "import from standard input"
tool s export -
cmp -s "$work/in.txt" "$work/out" || fail "CSV from standard input: other cards"

# --- vCards from other address books: every visible value kept.
new_dir v
for f in book30 phone21 book40; do
  tool v import --format vcard "$FIXTURES/$f.vcf"
  expect_status 0 "vCard $f"
  [ $f = book30 ] && expect_err "book30.vcf:12: 郵便番号: cut to 6 bytes (the whole value kept in the card store)" \
    "postcode cut"
done
# What the fields do not hold is in the card store: the picture whole, the
# second address, the postcode as it came behind the address fields.
kept=$(sqlite3 "$work/v/VOSK.STORE" "SELECT line FROM kept; SELECT lines FROM original")
for line in 'PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHiEeHRwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy' \
    'ADR;TYPE=home:;;4-5 Sakura;Yokohama;;220;' 'ADR;TYPE=work:;Bldg 5;1-2-3 Marunouchi;Chiyoda;Tokyo;100-0005;' \
    'EMAIL;TYPE=internet:h@example.jp' 'X-ABUID:1234-5678' 'N:Tanaka;Hanako;;Dr.;'; do
  grep -qxF -- "$line" <<<"$kept" || fail "card store: '$line' not kept"
done
tool v export --format csv -
csv="$work/out"
for value in '"Example, Inc."' 'Sales East' Manager 'Tanaka Hanako' 'Tokyo Chiyoda 1-2-3 Marunouchi' 'Bldg 5' \
    03-5555-6666 090-1111-2222 045-111-2222 03-5555-6667 \
    'Met at the fair, booth 12' 'EMAIL h@example.jp' 'N Dr.' \
    '表 ソラ,ﾋｮｳ ｿﾗ' '東京都港区芝公園４－２－８' 090-1234-5678 03-1111-2222 携帯から送信 \
    '株式会社例' '佐藤 次郎,さとう じろう' 03-2222-3333 080-3333-4444 'EMAIL jiro@example.com'; do
  grep -qF -- "$value" "$csv" || fail "vCard value '$value' not kept"
done

# --- vCards as phones, mail clients and servers write them: every card of
# each file comes in (the reports are checked in exchange_tests); read with
# --strict, a file with anything mended is refused and nothing appended;
# --truncate is still taken. Not a vCard stream, or a card cut off: refused.
new_dir w
expected=15
for f in android30 android21 iphone30 keitai21 outlook21 utf16 carddav40 agent21; do
  tool w import --format vcard --truncate "$FIXTURES/$f.vcf"
  expect_status 0 "vCard $f"
done
tool w list
grep -q "^$expected cards$" "$work/out" || fail "fixtures: $(tail -n 1 "$work/out"), $expected expected"
cp "$work/w/VOSK.DBF" "$work/before.dbf"
tool w import --format vcard --strict "$FIXTURES/android30.vcf"
expect_status 1 "--strict"
expect_err "android30.vcf: 10 refusals; the card file is unchanged" "--strict counts each report"
tool w import --format vcard --strict "$FIXTURES/book40.vcf"
expect_status 0 "--strict with nothing to mend"
printf 'name,tel\r\nYamada,03-1\r\n' >"$work/not.vcf"
tool w import --format vcard "$work/not.vcf"
expect_status 1 "not a vCard stream"
expect_err "not.vcf:1: not a vCard stream: no line BEGIN:VCARD" "not a vCard stream"
printf 'BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B\r\n' >"$work/cut.vcf"
tool w import --format vcard "$work/cut.vcf"
expect_status 1 "a card cut off"
expect_err "cut.vcf:4: a vCard without END:VCARD: the input is cut off" "a card cut off"

# --- Values that cannot stand in their fields: mended, reported with their
# line, the originals kept in the card store. Only what is no CSV refuses,
# and leaves the card file as it was.
new_dir m
printf '%s\r\n' '氏名,電話代表,備考' '山田,03 1234,' '鈴木,03-1,"改行' '入り"' 'x,,' '佐藤,,0123456789012345678901234567890123456789012345678901234567890' \
  '田中😀,,' >"$work/bad.csv"
tool m import --format csv "$work/bad.csv"
expect_status 0 "mended CSV"
expect_err "bad.csv:2: 電話代表: \"03 1234\" written as \"03-1234\" (the number as it came kept in the card store)" "number mended"
expect_err "bad.csv:3: 備考: line ends written as spaces (the whole value kept" "line end mended"
expect_err "bad.csv:6: 備考: cut to 60 bytes (the whole value kept" "too long"
expect_err "bad.csv:7: 氏名: characters without a Shift-JIS code replaced: 😀 → 〓" "no Shift-JIS code"
tool m export --format csv -
for value in ',03-1234,' '改行 入り' ",012345678901234567890123456789012345678901234567890123456789"$'\r' '^,,,,,,田中〓,'; do
  grep -q -- "$value" "$work/out" || fail "mended value '$value' not in the export"
done
originals=$(sqlite3 "$work/m/VOSK.STORE" 'SELECT lines FROM original ORDER BY lines')
for line in 'TEL;TYPE=work,voice:03 1234' 'NOTE:改行\n入り' 'NOTE:0123456789012345678901234567890123456789012345678901234567890' 'FN:田中😀'; do
  grep -qxF -- "$line" <<<"$originals" || fail "original '$line' not in the card store: $originals"
done
cp "$work/a/VOSK.DBF" "$work/before.dbf"
printf '%s\r\n' '氏名,電話代表' '山田,03-1234' '"鈴木,03-1' >"$work/bad.csv"
tool a import --format csv "$work/bad.csv"
expect_status 1 "refused CSV"
expect_err "bad.csv:3: a quoted field is not closed" "unclosed quote"
expect_err "1 refusal; the card file is unchanged" "refusal count"
cmp -s "$work/before.dbf" "$work/a/VOSK.DBF" || fail "refused import changed the card file"

# --- Other address books' CSV files: each imported whole, what has no
# field kept in the card store.
for f in google.csv:2 google_new.csv:2 google_outlook.csv:1 outlook_en.csv:2 outlook_ja.csv:2 thunderbird.csv:2 \
    thunderbird_utf16.tab:2 thunderbird_sjis.csv:1 card_service.csv:2 new_year.csv:2 own_extra.csv:1; do
  new_dir c
  tool c import --format csv "$FIXTURES/csv/${f%:*}"
  expect_status 0 "CSV ${f%:*}"
  grep -qxF "${f#*:} cards imported from $FIXTURES/csv/${f%:*}" "$work/out" || fail "${f%:*}: $(cat "$work/out")"
done
expect_err "own_extra.csv:1: the text is not UTF-8: read as Shift-JIS" "Shift-JIS noted"
expect_err "own_extra.csv:1: columns without a place on a card, left out: \"e-mail\"" "unknown column noted"
new_dir c
tool c import --format csv "$FIXTURES/csv/outlook_ja.csv"
tool c export --format csv -
grep -qF '高橋電機株式会社,,,開発部,部長,,高橋 次郎,タカハシ ジロウ,100-00,東京都 千代田区 大手町1-1-1,,03-4444-5555,080-4444-5555,,,,03-4444-5556,' \
  "$work/out" || fail "Outlook (Japanese) card: $(cat "$work/out")"
kept=$(sqlite3 "$work/c/VOSK.STORE" 'SELECT line FROM kept UNION ALL SELECT lines FROM original')
for line in 'EMAIL:jiro@example.co.jp' 'ADR;TYPE=work:;;大手町1-1-1;千代田区;東京都;1000004;'; do
  grep -qxF -- "$line" <<<"$kept" || fail "'$line' not in the card store: $kept"
done
printf '%s\r\n' '備考' '01234567890123456789012345678901234567890123456789012345678あい' >"$work/long.csv"
tool a import --format csv --truncate "$work/long.csv"
expect_status 0 "--truncate"
expect_err "long.csv:2: 備考: cut to 59 bytes" "cut at a character boundary"
"$PY" "$LINES" long "$work/long.txt"
tool a import "$work/long.txt"
expect_status 1 "1,000-byte exchange line"
expect_err "long.txt:1: longer than 639 bytes" "long line"

# --- --where, --order, list, duplicates.
tool a export --where name=佐藤 -
sed -n 4p "$work/in.txt" | cmp -s - "$work/out" || fail "--where name=佐藤"
tool a export --where 会社名１=鈴木 --where tel=06 -
sed -n 2p "$work/in.txt" | cmp -s - "$work/out" || fail "--where with two conditions"
tool a list --order tel
expect_status 0 "list"
[ "$(sed -n 2p "$work/out" | awk '{print $1}')" = 3 ] || fail "list --order tel: first row $(sed -n 2p "$work/out")"
grep -q '鈴木一郎 *06-1111-2222 *鈴木商店' "$work/out" || fail "list row"
printf '"c","","","","","","同名","どう","","","","03-1","","","","","","","","","",""\r\n' >"$work/dup.utf8"
printf '"c","","","","","","同名","どう","","","","","","","","","03-1","","","","",""\r\n' >>"$work/dup.utf8"
iconv -f UTF-8 -t CP932 "$work/dup.utf8" >"$work/dup.txt"
tool a import "$work/dup.txt"
tool a duplicates
grep -q '^name and company 同名 / c: 6 同名, 7 同名$' "$work/out" && grep -q '^number 03-1: 6 同名, 7 同名$' "$work/out" ||
  { fail "duplicates"; cat "$work/out"; }

# --- Output commands whose standard output cannot be written (a full
# device) end with status 1.
for args in list duplicates check "export -" "export --format vcard -" --version --help "list --help"; do
  status=0
  "$TOOL" -C "$work/a" $args >/dev/full 2>"$work/err" || status=$?
  expect_status 1 "$args into a full device"
  expect_err "cannot be written" "$args into a full device: message"
done

# --- check names the broken index; reindex mends it.
head -c 700 "$work/a/VOSK_TEL.NDX" >"$work/cut.ndx" && cp "$work/cut.ndx" "$work/a/VOSK_TEL.NDX"
tool a check
expect_status 1 "check of a cut index"
expect_err "VOSK_TEL.NDX:" "check names the index"
tool a reindex
expect_status 0 "reindex"
tool a check
expect_status 0 "check after reindex"

# --- A card folder the user may only read (the tests run as root, where
# permissions do not bite, so the reader is the user nobody through setpriv;
# as another user the folder is made read-only): list, export, check and
# duplicates read it under a shared lock, which another reader may share
# and a writer may not; import and reindex refuse, saying the folder is
# read-only; an index that needs building again is refused as well.
new_dir r
tool r import "$work/in.txt"
chmod 755 "$work" "$work/r"
if [ "$(id -u)" = 0 ]; then
  as_reader=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  as_reader=()
  chmod a-w "$work/r"
fi
reader() {
  status=0
  "${as_reader[@]}" "$TOOL" -C "$work/r" "$@" >"$work/out" 2>"$work/err" || status=$?
}
cp "$work/r/VOSK.DBF" "$work/before.dbf"
for args in list check duplicates "export --format vcard -" "export -"; do
  reader $args
  expect_status 0 "read-only folder: $args"
done
cmp -s "$work/in.txt" "$work/out" || fail "read-only folder: other cards exported"
(flock -s "$work/r" sleep 30) &
holder=$!
sleep 0.5
reader list
expect_status 0 "read-only folder: list beside another reader"
kill "$holder"; wait "$holder" 2>/dev/null || true
for args in "import $work/in.txt" reindex; do
  reader $args
  expect_status 1 "read-only folder: $args"
  expect_err "VOSK.DBF: the card file's folder is read-only here; nothing done" "read-only folder: $args"
done
cmp -s "$work/before.dbf" "$work/r/VOSK.DBF" || fail "read-only folder: the card file changed"
chmod u+w "$work/r"
head -c 700 "$work/r/VOSK_TEL.NDX" >"$work/cut.ndx" && cp "$work/cut.ndx" "$work/r/VOSK_TEL.NDX"
[ "$(id -u)" = 0 ] || chmod a-w "$work/r"
reader list
expect_status 1 "read-only folder: an index to build again"
expect_err "VOSK.DBF: needs mending (its indexes built again), which its folder, read-only here, does not allow" \
  "read-only folder: an index to build again"
# The change mark of a save that was cut off (header byte 14).
chmod u+w "$work/r"
cp "$work/before.dbf" "$work/r/VOSK.DBF"
printf '\001' | dd of="$work/r/VOSK.DBF" bs=1 seek=14 conv=notrunc 2>/dev/null
[ "$(id -u)" = 0 ] || chmod a-w "$work/r"
reader export -
expect_status 1 "read-only folder: the change mark"
expect_err "VOSK.DBF: needs mending" "read-only folder: the change mark"
chmod u+w "$work/r"

# --- Usage.
for args in "" "frobnicate" "export --format xml" "export --where nofield=1" "import" "list extra" "export a b"; do
  tool a $args
  expect_status 2 "usage '$args'"
done
for command in export import list check reindex duplicates; do
  tool a "$command" --help
  [ "$status" = 0 ] && grep -q "^usage: orneka-cards $command" "$work/out" || fail "$command --help"
done
tool nowhere list
expect_status 1 "missing folder"

# --- The card file is never an export's target, by any of its names.
for target in VOSK.DBF ./VOSK_NAM.NDX "$work/a/VOSK_CO.NDX"; do
  tool a export "$target"
  expect_status 1 "export onto $target"
  expect_err "$target: is part of the card file" "export onto $target"
done
tool a check
expect_status 0 "check after the refused exports"

# --- One user per card file: while the program holds the card file the
# tool refuses, touching nothing; afterwards it works.
cp "$work/a/VOSK.DBF" "$work/before.dbf"
printf 'text-dump %s\nsleep 60000\n' "$work/up.txt" >"$work/script"
(cd "$work/a" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
   RUFELI_SCRIPT="$work/script" "$ORNEKA" >/dev/null 2>&1 </dev/null) &
program=$!
for _ in $(seq 300); do [ -s "$work/up.txt" ] && break; sleep 0.1; done
[ -s "$work/up.txt" ] || fail "the program did not come up"
tool a import "$work/in.txt"
expect_status 1 "import while the program runs"
expect_err "VOSK.DBF: in use by another program" "lock refusal"
[ "$(wc -l <"$work/err")" = 1 ] || { fail "lock refusal is not one line"; cat "$work/err"; }
tool a export "$work/locked.txt"
expect_status 1 "export while the program runs"
[ ! -e "$work/locked.txt" ] || fail "refused export created its file"
cmp -s "$work/before.dbf" "$work/a/VOSK.DBF" || fail "refused import changed the card file"
kill -KILL "$program"; wait "$program" 2>/dev/null || true
tool a export "$work/unlocked.txt"
expect_status 0 "export after the program"

# --- A full disk (file-size limit): the export fails, leaves no file.
status=0
(trap '' XFSZ && ulimit -f 1 && exec "$TOOL" -C "$work/a" export "$work/full.txt") 2>"$work/err" >/dev/null || status=$?
expect_status 1 "export to a full disk"
expect_err "cannot be written to the end" "full disk message"
[ ! -e "$work/full.txt" ] || fail "failed export left its file"

# --- A failed export takes back only a file it created: a device node (a
# copy of /dev/full made here), a symbolic link to it, a file that was there
# before (the file-size limit) and a link to that one stay in place.
mkdir "$work/targets"
mknod "$work/targets/full" c 1 7
ln -s full "$work/targets/full-link"
printf 'before\n' >"$work/targets/old.txt"
ln -s old.txt "$work/targets/old-link"
for target in full-link full old-link old.txt; do
  status=0
  (trap '' XFSZ && ulimit -f 1 && exec "$TOOL" -C "$work/a" export --format vcard "$work/targets/$target") \
    2>"$work/err" >/dev/null || status=$?
  expect_status 1 "failed export to $target"
  expect_err "cannot be written to the end" "failed export to $target: message"
done
[ -c "$work/targets/full" ] || fail "failed export removed a device node"
[ -L "$work/targets/full-link" ] && [ -L "$work/targets/old-link" ] || fail "failed export removed a symbolic link"
[ -f "$work/targets/old.txt" ] || fail "failed export removed a file that was there before"
[ "$(cat "$work/targets/old.txt")" = before ] || fail "failed export changed a file that was there before"
[ "$(ls -A "$work/targets" | wc -l)" = 4 ] || fail "failed export left a file beside its target: $(ls -A "$work/targets")"
# Done, the export takes the place of the file, reached through the link too.
tool a export --format vcard "$work/targets/old-link"
expect_status 0 "export over a file that was there"
[ -L "$work/targets/old-link" ] && grep -q BEGIN:VCARD "$work/targets/old.txt" || fail "export did not replace the file"

# --- A large import (more cards than the file holds: appended in blocks,
# the indexes built afterwards) cut short by the file-size limit's signal:
# the cards before it are all there, and the next start builds the indexes
# again from the table.
new_dir f
tool f import "$work/dup.txt"
tool f export "$work/f_before.txt"
for _ in $(seq 40); do cat "$work/in.txt"; done >"$work/many.txt"
status=0
(ulimit -f 40 && exec "$TOOL" -C "$work/f" import "$work/many.txt") >/dev/null 2>&1 || status=$?
[ "$status" -gt 128 ] || fail "the cut import was not ended by its signal (status $status)"
tool f list
expect_status 0 "list after the cut import"
expect_err "VOSK_NAM.NDX built again from the table" "indexes built again after the cut import"
tool f check
expect_status 0 "check after the cut import"
tool f export "$work/f_after.txt"
cmp -s "$work/f_before.txt" "$work/f_after.txt" || fail "cut import: the cards before it changed"
status=0
(trap '' XFSZ && ulimit -f 40 && exec "$TOOL" -C "$work/f" import "$work/many.txt") >/dev/null 2>"$work/err" || status=$?
expect_status 1 "a large import on a full disk"
expect_err "VOSK.DBF: cannot be written" "full disk during a large import"
tool f import "$work/many.txt"
expect_status 0 "the large import done"
tool f check
expect_status 0 "check after the large import"
[ "$(tail -n 1 "$work/out")" = "VOSK.DBF and its four indexes agree: $(( 2 + 40 * $(wc -l <"$work/in.txt") )) records" ] ||
  fail "large import: $(tail -n 1 "$work/out")"

finish
