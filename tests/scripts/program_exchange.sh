#!/usr/bin/env bash
# Import and export through the real program, headless: exchange files
# imported and exported byte for byte (the longest line, quotes inside
# texts), an export of an extraction, the loose reading rules, a field that
# fails its check, a missing file, ESC during both transfers, a line cut at
# 639 bytes, a 1Ah byte, and an export that cannot be written to the end.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
LINES="$ORNEKA_SRC/tests/scripts/exchange/make_lines.py"
DBF_PL="$ORNEKA_SRC/tests/scripts/cards/dbf.pl"
NDXCHECK="$ORNEKA_BUILD/ndxcheck"

# Transfers take one script command at every card (the poll for ESC), so a
# transfer is followed by enough idle polls to run to its end.
import_file() { printf 'key F6\nkey RETURN\ntext %s\nkey RETURN\n' "$1"; }
export_file() { printf 'key F6\nkey DOWN\nkey RETURN\ntext %s\nkey RETURN\n' "$1"; }
quit="key F10
key RETURN"
new_cards() {
  rm -rf "$work/cwd" && mkdir "$work/cwd"
  "$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF"
}
dump_cards() { perl "$DBF_PL" dump "$work/cwd/VOSK.DBF" | tail -n +2; }
check_indexes() {
  for index in VOSK_NAM.NDX VOSK_TEL.NDX VOSK_CO.NDX VOSK_ADR.NDX; do
    (cd "$work/cwd" && "$NDXCHECK" "$index" VOSK.DBF >/dev/null) || fail "$1: $index is broken"
  done
}
# field N of card line L (1-based) in the peer's dump
card_field() { dump_cards | sed -n "${1}p" | cut -d'|' -f"$2"; }

# --- Import four cards, then export them: the same bytes (name order is the
# file's order); the first line is the longest a card gives.
new_cards
"$PY" "$LINES" cards "$work/cwd/in.txt"
run_orneka "$(import_file in.txt)
idle 10
$(export_file out.txt)
idle 10
$quit"
expect_status 0 "round trip"
cmp -s "$work/cwd/in.txt" "$work/cwd/out.txt" || fail "export differs from the file imported"
[ "$(head -n 1 "$work/cwd/out.txt" | wc -c)" = 558 ] || fail "longest line is not 556 bytes and CR LF"
[ "$(dump_cards | wc -l)" = 4 ] || fail "round trip: not four cards"
[ "$(card_field 1 2)" = "\"ｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱｱ\"" ] || fail "quotes at the ends of a text"
[ "$(card_field 2 22)" = '"引用"' ] || fail "quotes of a text"
check_indexes "round trip"

# --- Export of an extraction (氏名 holding 佐藤), then of an empty table.
run_orneka "key F1
key F5
key RETURN
key DOWN 6
text 佐藤
key RETURN
key F9
key F10
$(export_file part.txt)
idle 10
$quit"
expect_status 0 "extraction export"
sed -n 4p "$work/cwd/in.txt" | cmp -s - "$work/cwd/part.txt" || fail "extraction export is not the one card"
new_cards
run_orneka "$(export_file empty.txt)
text-dump $work/empty_progress.txt
idle 5
$quit"
expect_status 0 "empty export"
[ -f "$work/cwd/empty.txt" ] && [ ! -s "$work/cwd/empty.txt" ] || fail "empty table: no empty file"
expect_in "$work/empty_progress.txt" "データ出力中           0件目" "empty export count"

# --- The loose rules: two commas in a row, items after the 22nd, commas at
# both ends, a bare LF; the empty 23rd line stops with the format message
# after 22 cards.
new_cards
"$PY" "$LINES" loose "$work/cwd/loose.txt"
run_orneka "$(import_file loose.txt)
idle 30
text-dump $work/format.txt
key RETURN
$quit"
expect_status 0 "loose import"
expect_in "$work/format.txt" "ファイル形式が違います。処理を中断します。" "empty 23rd line"
[ "$(dump_cards | wc -l)" = 22 ] || fail "loose import: not 22 cards"
for n in 1 2 3 4 22; do
  i=$((n - 1))
  expected="会社$i||||||名$i|かな$(printf %02d $i)||||||||||||||"
  [ "$(dump_cards | sed -n "${n}p")" = "$expected" ] || fail "loose line $n read as '$(dump_cards | sed -n "${n}p")'"
done
check_indexes "loose import"

# --- A telephone number with a space: its "入力エラー" box, the card stored
# with that field empty, the next line imported.
new_cards
"$PY" "$LINES" check "$work/cwd/check.txt"
run_orneka "$(import_file check.txt)
idle 1
text-dump $work/check_box.txt
key RETURN
idle 5
$quit"
expect_status 0 "check import"
expect_in "$work/check_box.txt" "入力エラー" "field check box"
expect_in "$work/check_box.txt" "TEL,FAX番号に使えるのは0～9の半角数字と()-だけです。" "field check text"
[ "$(card_field 1 7)" = "誤番号" ] && [ "$(card_field 1 12)" = "" ] || fail "refused number not left empty"
[ "$(card_field 2 12)" = "03-1234" ] || fail "line after the refused field"

# --- Fields padded with blanks, as another xBase program leaves them: the
# numbers, postcode, date and time pass their checks without the blanks at
# their end; a text keeps its blanks. A text longer than its field (会社名２,
# 41 bytes for 40) is cut on a character boundary.
long20="一二三四五六七八九十一二三四五六七八九十"
new_cards
printf '"会社  ","a%s","","","","","名前    ","","123-45 ","","","03-1234    ","","","","","06-1  ","19940101 ","1230  ","","",""\r\n' "$long20" |
  iconv -f UTF-8 -t CP932 >"$work/cwd/padded.txt"
run_orneka "$(import_file padded.txt)
idle 1
text-dump $work/padded_box.txt
idle 5
$(export_file back.txt)
idle 5
$quit"
expect_status 0 "padded import"
grep -qF "入力エラー" "$work/padded_box.txt" && fail "padded fields: a check failed"
printf '"会社  ","a%s","","","","","名前    ","","123-45","","","03-1234","","","","","06-1","19940101","1230","","",""\r\n' \
  "${long20%十}" | iconv -f UTF-8 -t CP932 | cmp -s - "$work/cwd/back.txt" ||
  fail "padded fields stored as '$(iconv -f CP932 -t UTF-8 "$work/cwd/back.txt")'"

# --- A missing file, and a directory in its place.
mkdir "$work/cwd/folder"
run_orneka "$(import_file missing.txt)
text-dump $work/missing.txt
key RETURN
$(import_file folder)
text-dump $work/folder.txt
key RETURN
$quit"
expect_status 0 "missing file"
expect_in "$work/missing.txt" "ファイルがありません。処理を中断します。" "missing file"
expect_in "$work/folder.txt" "ファイルがありません。処理を中断します。" "directory as file"

# --- ESC: during an export the file is gone; during an import the three
# cards read before it stay.
new_cards
"$PY" "$LINES" cards "$work/cwd/in.txt"
CARDS=10 "$PY" "$LINES" many "$work/cwd/ten.txt"
run_orneka "$(import_file in.txt)
idle 10
$(export_file stopped.txt)
idle 2
key ESC
idle 5
$(import_file ten.txt)
idle 2
text-dump $work/import_progress.txt
key ESC
idle 5
$quit"
expect_status 0 "ESC"
[ ! -e "$work/cwd/stopped.txt" ] || fail "stopped export left its file"
[ "$(dump_cards | wc -l)" = 7 ] || fail "stopped import: $(dump_cards | wc -l) cards, expected 4 + 3"
expect_in "$work/import_progress.txt" "データ 取込中           2件目" "import count"
expect_in "$work/import_progress.txt" "中断する時はESCキーを押して下さい。" "import progress window"
check_indexes "stopped import"

# --- The cards imported are on the disk when the import ends, while the
# program goes on (killed afterwards).
new_cards
CARDS=5 "$PY" "$LINES" many "$work/cwd/five.txt"
printf '%s\n' "$(import_file five.txt)
idle 10
text-dump $work/imported.txt
sleep 60000" >"$work/script"
(cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
   RUFELI_SCRIPT="$work/script" "$ORNEKA" >/dev/null 2>&1 </dev/null) &
program=$!
for _ in $(seq 300); do [ -s "$work/imported.txt" ] && break; sleep 0.1; done
kill -KILL "$program"; wait "$program" 2>/dev/null || true
[ "$(dump_cards | wc -l)" = 5 ] || fail "imported cards not on the disk: $(dump_cards | wc -l)"

# --- A 1,000-byte line: cut at 639 bytes, its rest read as the next line;
# a 1Ah byte ends the file.
new_cards
"$PY" "$LINES" long "$work/cwd/long.txt"
"$PY" "$LINES" eof "$work/cwd/eof.txt"
run_orneka "$(import_file long.txt)
idle 5
$(import_file eof.txt)
idle 5
$quit"
expect_status 0 "long line"
[ "$(dump_cards | cut -d'|' -f1 | tr '\n' ' ')" = "前半 後半 社0 社1 " ] || fail "long line and 1Ah: $(dump_cards | cut -d'|' -f1 | tr '\n' ' ')"

# --- Japanese file names: typed as Shift-JIS, used in the locale's
# character set (UTF-8 here: the C locale holds no Japanese, and with
# C.UTF-8 too): the export writes 名刺.txt, the import finds 顧客.txt.
for locale in C C.UTF-8; do
  new_cards
  "$PY" "$LINES" cards "$work/cwd/顧客.txt"
  run_orneka "$(import_file 顧客.txt)
idle 10
$(export_file 名刺.txt)
idle 10
$quit" LANG=$locale
  expect_status 0 "Japanese file names ($locale)"
  cmp -s "$work/cwd/顧客.txt" "$work/cwd/名刺.txt" || fail "Japanese file names ($locale): 名刺.txt not the cards of 顧客.txt"
  expect_files "VOSK.DBF VOSK_ADR.NDX VOSK_CO.NDX VOSK_NAM.NDX VOSK_TEL.NDX 名刺.txt 顧客.txt" "Japanese file names ($locale)"
done

# --- The card file itself is never the export's target.
cp "$work/cwd/VOSK.DBF" "$work/before.dbf"
run_orneka "$(export_file VOSK.DBF)
idle 5
$quit"
expect_status 0 "export onto the card file"
cmp -s "$work/before.dbf" "$work/cwd/VOSK.DBF" || fail "export overwrote the card file"

# --- A failed or stopped export takes back only a file it created: a device
# node (a copy of /dev/full made here) and a symbolic link to it that take
# nothing, a FIFO and a file that were there before, stopped with ESC, stay
# in place; a FIFO that no one reads is a name that cannot be opened (no
# wait, no message).
new_cards
"$PY" "$LINES" cards "$work/cwd/in.txt"
mknod "$work/cwd/full" c 1 7
ln -s full "$work/cwd/full-link"
mkfifo "$work/cwd/pipe" "$work/cwd/lonely"
printf 'before\r\n' >"$work/cwd/old.txt"
exec 3<>"$work/cwd/pipe"  # a reader that holds the four cards unread
run_orneka "$(import_file in.txt)
idle 10
$(export_file full)
idle 10
text-dump $work/full_box.txt
key RETURN
$(export_file full-link)
idle 10
text-dump $work/link_box.txt
key RETURN
$(export_file pipe)
idle 2
key ESC
idle 5
$(export_file old.txt)
idle 2
key ESC
idle 5
$(export_file lonely)
idle 5
$quit"
exec 3<&-
expect_status 0 "exports to targets not their own"
expect_in "$work/full_box.txt" "ファイルに書き込めませんでした。処理を中断します。" "device that takes nothing"
expect_in "$work/link_box.txt" "ファイルに書き込めませんでした。処理を中断します。" "link to it"
[ -c "$work/cwd/full" ] || fail "failed export removed a device node"
[ -L "$work/cwd/full-link" ] || fail "failed export removed a symbolic link"
[ -p "$work/cwd/pipe" ] && [ -p "$work/cwd/lonely" ] || fail "export removed a FIFO"
[ -f "$work/cwd/old.txt" ] || fail "stopped export removed a file that was there before"

# --- A full disk (a file-size limit of 8 KB, below the 16 KB of the
# export, above the text dump): the export stops with one message and leaves
# no file; the program goes on.
CARDS=200 "$PY" "$LINES" many "$work/cwd/many.txt"
run_orneka "$(import_file many.txt)
idle 210
$quit"
printf '%s\n' "$(export_file full.txt)
idle 210
text-dump $work/full.txt
key RETURN
$quit" >"$work/script"
status=0
(cd "$work/cwd" && trap '' XFSZ && ulimit -f 8 && exec env -i PATH=/usr/bin:/bin HOME="$work/home" \
   RUFELI_VIDEO=headless RUFELI_SCRIPT="$work/script" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
   UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$ORNEKA" >"$work/stdout" 2>"$work/stderr" </dev/null) || status=$?
expect_status 0 "full disk"
expect_in "$work/full.txt" "ファイルに書き込めませんでした。処理を中断します。" "full disk message"
[ ! -e "$work/cwd/full.txt" ] || fail "failed export left its file"

finish
