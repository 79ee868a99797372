# The card screens through the real program, headless: the empty list, cards
# added and refused through the form, the highlight and heading buttons by
# pixel, deletion with the indexes checked, extraction with its mark and its
# no-match message, a blank-padded table written by Perl XBase, and Ctrl+C on
# the detail view putting the card on the clipboard.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
DBF_PL="$ORNEKA_SRC/tests/scripts/cards/dbf.pl"
NDXCHECK="$ORNEKA_BUILD/ndxcheck"

# List rows from the separator after the name on (the first cells hold the
# window's left edge, which the dump reads differently on white and grey).
empty_row="┊            ┊            ┊          ┊            ┊          ▌"
status_line() { printf '%70s%4d/%4d ' '' "$1" "$2"; }
# expect_row DUMP LINE NAME REST: a list row showing NAME (padded to 12
# cells) followed by REST.
expect_row() {
  local got
  got=$(sed -n "${2}p" "$1")
  case "$got" in
    *"$3"*"$4") ;;
    *) fail "$5: line $2 of $(basename "$1") is '$got'" ;;
  esac
}
reset_cwd() { rm -rf "$work/cwd" && mkdir "$work/cwd"; }
dump_cards() { perl "$DBF_PL" dump "$work/cwd/VOSK.DBF" | tail -n +2; }
check_indexes() {
  for index in VOSK_NAM.NDX VOSK_TEL.NDX VOSK_CO.NDX VOSK_ADR.NDX; do
    (cd "$work/cwd" && "$NDXCHECK" "$index" VOSK.DBF >/dev/null) || fail "$1: $index is broken"
  done
}
# The program's exit: f-10 in the list, f-10 in the menu, はい.
quit="key F10
key F10
key RETURN"

# --- An empty card file: 19 empty rows, 1 of 0, inert keys.
run_orneka "key RETURN
key F1
text-dump $work/empty.txt
key DOWN
key RETURN
key F2
key F4
key F9
key RIGHT
click 320 100
text-dump $work/empty2.txt
$quit"
expect_status 0 "empty list"
expect_line "$work/empty.txt" 2 "$(status_line 1 0)" "empty list status"
for line in $(seq 4 22); do expect_row "$work/empty.txt" "$line" "" "$empty_row" "empty list row"; done
cmp -s "$work/empty.txt" "$work/empty2.txt" || fail "keys that need cards changed the empty list"

# --- Adding through the form: typed UTF-8 (kanji, kana, half-width katakana)
# confirmed with RETURN; f-9 drops the field in progress; a refusal.
run_orneka "key RETURN
key F1
key F1
text 株式会社ｱｲｳ
key RETURN
key DOWN 5
text 山田太郎
key RETURN
text やまだ
key RETURN
key DOWN 3
text 03 1234
key RETURN
text-dump $work/refused.txt
key RETURN
text 03(1234)5678
key RETURN
key UP 4
text 〒未確定
key F9
text-dump $work/one.txt
shot $work/one.png
key F1
key DOWN 7
text あ
key RETURN
key F9
shot $work/two.png
key RIGHT
shot $work/by_phone.png
$quit"
expect_status 0 "adding"
expect_in "$work/refused.txt" "入力エラー" "telephone refusal title"
expect_in "$work/refused.txt" "TEL,FAX番号に使えるのは0～9の半角数字と()-だけです。" "telephone refusal text"
expect_line "$work/one.txt" 2 "$(status_line 1 1)" "one card status"
expect_row "$work/one.txt" 4 "山田太郎    " "┊03(1234)5678┊株式会社ｱｲｳ ┊          ┊            ┊          ▌" "one card row"
dump_cards >"$work/cards.txt"
printf '%s\n' "株式会社ｱｲｳ||||||山田太郎|やまだ||||03(1234)5678||||||||||" "|||||||あ||||||||||||||" >"$work/expected"
cmp -s "$work/expected" "$work/cards.txt" || { fail "records read back by Perl XBase"; cat "$work/cards.txt"; }
check_indexes "after adding"
# The new card reads "あ": first in name order, highlighted on row 1 (blue on
# white), row 2 grey; the name button pressed, the telephone button raised.
expect_pixels "$work/two.png" "570,56=1 570,72=15 570,88=7 15,40=8 120,40=15" "highlight and buttons"
# The frame: outline at window (7, 16)-(632, 336), the line under the
# headings, the 3-pixel shadow below and right (window y + 16 on screen).
expect_pixels "$work/two.png" "7,200=0 6,200=7 632,200=0 300,32=0 300,47=0 300,352=0 300,355=0 300,356=7 634,100=0 633,34=7 633,35=0" "list frame"
# Telephone order: the empty number sorts first, so "あ" stays on row 1.
expect_pixels "$work/by_phone.png" "570,56=1 15,40=15 120,40=8" "telephone order"

# --- Input assist from a configuration file (CP932, comments), and the
# field moves wrapping: up from 会社名１ is 備考.
reset_cwd
printf '# lists\n[部署]\n営業部\n総務部\n\n[役職]\n部長\n' | iconv -f UTF-8 -t CP932 >"$work/home/rufeli.cfg"
run_orneka "key RETURN
key F1
key F1
key DOWN 3
key F1
key DOWN
key RETURN
key UP 4
text 備考です
key RETURN
key F9
$quit" RUFELI_CFG="$work/home"
expect_status 0 "input assist"
dump_cards >"$work/cards.txt"
printf '%s\n' "|||総務部||||||||||||||||||備考です" >"$work/expected"
cmp -s "$work/expected" "$work/cards.txt" || { fail "input assist and wrap"; cat "$work/cards.txt"; }

# --- Deletion: → RETURN removes the highlighted card; the last record
# moves into its place and every index stays sound.
reset_cwd
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 3
run_orneka "key RETURN
key F1
key F4
key RETURN
key F4
key RIGHT
key RETURN
text-dump $work/deleted.txt
$quit"
expect_status 0 "deletion"
expect_line "$work/deleted.txt" 2 "$(status_line 1 2)" "after deletion"
dump_cards | cut -d'|' -f7 | tr '\n' ' ' >"$work/names.txt"
# Name order of the three: あおき1, たなか0, やまだ2; あおき1 (record 2) goes
# and record 3 takes its place.
[ "$(cat "$work/names.txt")" = "名前0 名前2 " ] || fail "records after deletion: $(cat "$work/names.txt")"
check_indexes "after deletion"

# --- Paging: deleting the only card of the last page shows the previous
# page with row 19; a card whose reading sorts first is shown on page 1, row 1.
reset_cwd
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 20
run_orneka "key RETURN
key F1
key F9
text-dump $work/page2.txt
key F4
key RIGHT
key RETURN
text-dump $work/back.txt
key F9
key F1
key DOWN 7
text ああ
key RETURN
key F9
text-dump $work/first.txt
$quit"
expect_status 0 "paging"
expect_line "$work/page2.txt" 2 "$(status_line 20 20)" "page 2"
expect_line "$work/back.txt" 2 "$(status_line 19 19)" "after deleting the last page's only card"
expect_line "$work/first.txt" 2 "$(status_line 1 20)" "new first card"
expect_row "$work/first.txt" 4 "            " "┊            ┊            ┊          ┊            ┊          ▌" "new first card row"

# --- Extraction: the mark and the count, item 2 then item 1 offering the
# old condition, and a condition that no card meets.
reset_cwd
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 40
run_orneka "key RETURN
key F1
key F5
key RETURN
key DOWN 6
text 名前1
key RETURN
key F9
text-dump $work/narrowed.txt
key F5
key DOWN
key RETURN
text-dump $work/widened.txt
key F5
key RETURN
key F9
text-dump $work/old_condition.txt
key F5
key RETURN
key DOWN 6
text 鈴
key RETURN
key F9
text-dump $work/no_match.txt
key RETURN
text-dump $work/after_no_match.txt
$quit"
expect_status 0 "extraction"
expect_line "$work/narrowed.txt" 2 " 抽出$(printf '%65s%4d/%4d ' '' 1 11)" "narrowed status"
labels=$(sed -n 24p "$work/narrowed.txt")
case "$labels" in *" 登録 "*|*" 削除 "*|*"コピー"*) fail "adding or deleting labelled while narrowed: $labels" ;; esac
case "$labels" in *" 抽出 "*" 印字 "*" 終了 "*) ;; *) fail "narrowed labels: $labels" ;; esac
expect_line "$work/widened.txt" 2 "$(status_line 1 40)" "extraction off"
expect_line "$work/old_condition.txt" 2 " 抽出$(printf '%65s%4d/%4d ' '' 1 11)" "item 1 offers the old condition"
expect_in "$work/no_match.txt" "抽出条件に一致するデータはありませんでした。" "no match message"
expect_line "$work/after_no_match.txt" 2 "$(status_line 1 40)" "no match switches off"

# --- A table written by other software, fields blank-padded without NUL.
reset_cwd
printf '%s\n' "東西商事||||||山田 太郎|やまだ||||03-1111||||||||||" \
              "南北物産||||||川口|かわぐち||||06-2222||||||||||長い備考のテキスト" |
  perl "$DBF_PL" write "$work/cwd/VOSK.DBF"
run_orneka "key RETURN
key F1
text-dump $work/foreign.txt
key DOWN
key F2
key DOWN 11
key HOME
text 0312
key RETURN
key F9
$quit"
expect_status 0 "foreign table"
expect_row "$work/foreign.txt" 4 "川口        " "┊06-2222     ┊南北物産    ┊          ┊            ┊          ▌" "foreign row 1"
expect_row "$work/foreign.txt" 5 "山田 太郎   " "┊03-1111     ┊東西商事    ┊          ┊            ┊          ▌" "foreign row 2"
dump_cards >"$work/cards.txt"
printf '%s\n' "東西商事||||||山田 太郎|やまだ||||0312||||||||||" \
              "南北物産||||||川口|かわぐち||||06-2222||||||||||長い備考のテキスト" >"$work/expected"
cmp -s "$work/expected" "$work/cards.txt" || { fail "foreign records after an edit"; cat "$work/cards.txt"; }
check_indexes "foreign table"

# Ctrl+C on the detail view: the card on the clipboard as UTF-8 lines; the
# view stays open.
rm -rf "$work/cwd"/*
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 1
run_orneka "key RETURN
key F1
key RETURN
key CTRL-C
clipboard $work/clipboard.txt
text-dump $work/copied.txt
key ESC
key F10
key F10
key RETURN"
expect_status 0 "copy out"
printf '名前0\n株式会社0\n代表 03-0000-0000\n東京都0区\n' >"$work/expected"
cmp -s "$work/expected" "$work/clipboard.txt" || { fail "clipboard"; cat "$work/clipboard.txt"; }
expect_in "$work/copied.txt" "データ詳細" "the detail view after the copy"

finish
