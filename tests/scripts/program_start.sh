#!/usr/bin/env bash
# The program from launch to end: the creation question when there is no card
# file, the screen after start-up (title line, desktop, main menu, labels),
# every way to the exit confirmation, the exit statuses with the banner, the
# refusal's status with and without a terminal, and a log-out (SIGTERM).
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

banner='ORNEKA Version 02.03\n\n'

# Declining the creation question, by いいえ and by ESC: status 255, the
# banner, and nothing created.
for answer in "key RIGHT
key RETURN" "key ESC"; do
  rm -rf "$work/cwd"/* "$work"/*.txt
  run_orneka "text-dump $work/question.txt
$answer"
  expect_status 255 "declined ($answer)"
  expect_stdout "$banner" "declined ($answer)"
  expect_files "" "declined ($answer)"
  expect_in "$work/question.txt" "新規に作成しますか？" "creation question"
done

# Accepting it: the table and four empty indexes, then the main menu.
run_orneka "key RETURN
text-dump $work/screen.txt
shot $work/menu.png
key F10
text-dump $work/confirm.txt
key RETURN"
expect_status 0 "created, ended by f10"
expect_stdout "$banner" "created, ended by f10"
expect_files "VOSK.DBF VOSK_ADR.NDX VOSK_CO.NDX VOSK_NAM.NDX VOSK_TEL.NDX" "created"
expect_line "$work/screen.txt" 1 "$(printf '%-80s' '                      *** ORNEKA ***  Ver.02.03')" "title line"
# Row 23: labelled slots, empty slots as white spaces, the desktop between.
empty='      '
expect_line "$work/screen.txt" 24 "···· 一覧 ·$empty·$empty·$empty·$empty····IP/EXP·$empty·$empty·MS-DOS· 終了 ····" "main-menu labels"
expect_line "$work/screen.txt" 25 "$(printf '%80s' '')" "bottom row"
# The menu's rows (a full-width space reads as two blanks).
expect_line_start "$work/screen.txt" 6 "························         メインメニュー          " "menu title"
row=8
for item in "ｆ・１  一  覧  表  示" "ｆ・２" "ｆ・３" "ｆ・４" "ｆ・５" "ｆ・６  ｲﾝﾎﾟｰﾄ･ｴｷｽﾎﾟｰﾄ" \
            "ｆ・７" "ｆ・８" "ｆ・９  MS-DOS ｺﾏﾝﾄﾞ" "ｆ・10  終          了"; do
  expect_line_start "$work/screen.txt" $row "························   $item" "menu row $row"
  row=$((row + 1))
done
expect_in "$work/confirm.txt" "本当に終了してもよろしいですか？" "exit confirmation"
expect_pixels "$work/menu.png" "0,16=2 1,16=3 2,16=7 3,16=3 0,17=3 1,17=7 0,18=7 2,18=2 0,383=3 0,384=0 639,399=0" "desktop"
# The peers read the new files: 22 fields, no record; empty indexes.
"$PY" - "$work/cwd/VOSK.DBF" <<'PY' || fail "peer reading of the new table"
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding="cp932", char_decode_errors="strict")
names = [f.name for f in t.fields]
assert len(names) == 22 and names[7] == "ふりがな" and names[21] == "備考", names
assert all(f.type == "C" for f in t.fields)
assert len(list(t)) == 0
PY
for ndx in NAM TEL CO ADR; do
  perl -MXBase::Index -e '
    my $ix = XBase::Index->new($ARGV[0]) or die XBase::Index->errstr;
    $ix->prepare_select; my @k = $ix->fetch; exit(@k ? 1 : 0);' "$work/cwd/VOSK_$ndx.NDX" \
    || fail "peer reading of VOSK_$ndx.NDX"
done

# Every way to the confirmation; いいえ and ESC return to the menu, はい ends.
item_x=300; item_y=255  # "終　　　　　了" on row 10 of the menu
run_orneka "key ESC
key RIGHT
key RETURN
click 20 200 right
key ESC
move $item_x $item_y
click $item_x $item_y
text-dump $work/again.txt
key LEFT
key RETURN"
expect_status 0 "ESC, right button and click"
expect_stdout "$banner" "ESC, right button and click"
expect_in "$work/again.txt" "確認" "confirmation after a click"

# A click on the key name of row 1, or on a row without a function, beeps
# and keeps the menu.
run_orneka "move 220 111
click 220 111
move 300 127
click 300 127
text-dump $work/still.txt
key F10
key RETURN"
expect_status 0 "dead clicks"
expect_in "$work/still.txt" "メインメニュー" "menu after dead clicks"

# A toolkit that refuses to start (no font): one line naming the file, no
# banner, nothing created; status 1 when standard output is no terminal (a
# start from the desktop, where a message box says it too), 0 on a terminal.
rm -rf "$work/cwd"/*
run_orneka "key RETURN" RUFELI_ANK_FONT="$work/missing.pcf.gz"
expect_status 1 "toolkit refusal"
[ "$(wc -l <"$work/stdout")" = 1 ] && grep -q "missing.pcf.gz" "$work/stdout" || fail "toolkit refusal: $(cat "$work/stdout")"
expect_files "" "toolkit refusal"
if command -v script >/dev/null; then
  status=0
  (cd "$work/cwd" && RUFELI_VIDEO=headless RUFELI_ANK_FONT="$work/missing.pcf.gz" \
     script -qec "$ORNEKA" /dev/null >"$work/stdout" 2>&1 </dev/null) || status=$?
  expect_status 0 "toolkit refusal on a terminal"
  expect_in "$work/stdout" "missing.pcf.gz" "toolkit refusal on a terminal"
fi

# A script that ends without quitting: tables closed, status 3, no banner.
run_orneka "idle 2"
expect_status 3 "script end"
expect_stdout "" "script end"

# A log-out (SIGTERM) while a card is typed: an orderly end without asking,
# the banner, the card not stored, the change mark cleared.
rm -rf "$work/cwd"/*
printf 'key RETURN\nkey F1\nkey F1\ntext 途中\ntext-dump %s\nsleep 60000\n' "$work/typing.txt" >"$work/script"
(cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
   RUFELI_SCRIPT="$work/script" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
   "$ORNEKA" >"$work/stdout" 2>"$work/stderr" </dev/null) &
program=$!
for _ in $(seq 300); do [ -s "$work/typing.txt" ] && break; sleep 0.1; done
expect_in "$work/typing.txt" "途中" "typing before the log-out"
kill -TERM "$program"
status=0
wait "$program" || status=$?
expect_status 0 "log-out"
expect_stdout 'ORNEKA Version 02.03\n\n' "log-out"
[ "$(od -An -tu4 -j4 -N4 "$work/cwd/VOSK.DBF" | tr -d ' ')" = 0 ] || fail "log-out stored the half-typed card"
[ "$(od -An -tu1 -j14 -N1 "$work/cwd/VOSK.DBF" | tr -d ' ')" = 0 ] || fail "log-out left the change mark set"

# --version and --help onto a standard output that cannot be written: the
# failure said on standard error, status 1.
for answer in --version --help; do
  status=0
  "$ORNEKA" "$answer" >/dev/full 2>"$work/stderr" || status=$?
  expect_status 1 "$answer onto a full standard output"
  grep -q "standard output" "$work/stderr" || fail "$answer onto a full standard output: nothing said"
done
finish
