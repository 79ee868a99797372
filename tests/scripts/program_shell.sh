#!/usr/bin/env bash
# The DOS shell: shutdown with banner, the note on standard output, the
# user's shell as a waited-for child, and a full start-up again.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

mkdir "$work/bin"
cat >"$work/shell.sh" <<SH
#!/bin/sh
# Records how it ran (name, argument count, working directory); the pause
# shows that the program waits for it.
echo "ran \$(basename \$0) \$# \$(pwd)" >>"$work/shell.log"
sleep 0.2
echo "done" >>"$work/shell.log"
SH
chmod +x "$work/shell.sh"
# No terminal in the tests: the shell runs in the terminal emulator.
cat >"$work/bin/x-terminal-emulator" <<'SH'
#!/bin/sh
[ "$1" = "-e" ] && exec "$2"
SH
chmod +x "$work/bin/x-terminal-emulator"

note="'EXIT' で戻ります."
expected="ORNEKA Version 02.03\n\n$note\nORNEKA Version 02.03\n\n$note\nORNEKA Version 02.03\n\n"

"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 5
run_orneka "key F9
text-dump $work/back.txt
text-dump $work/back_menu.txt
key HOME
key F10
key RETURN" SHELL="$work/shell.sh" PATH="$work/bin:/usr/bin:/bin"
expect_status 0 "DOS shell twice"
expect_stdout "$expected" "DOS shell twice"
printf 'ran shell.sh 0 %s\ndone\nran shell.sh 0 %s\ndone\n' "$work/cwd" "$work/cwd" >"$work/expected_log"
cmp -s "$work/expected_log" "$work/shell.log" || { fail "shell log"; cat "$work/shell.log"; }
expect_line "$work/back.txt" 1 "$(printf '%-80s' '                      *** ORNEKA ***  Ver.02.03')" "title line after the shell"
expect_in "$work/back_menu.txt" "メインメニュー" "main menu after the shell"
empty='      '
expect_line "$work/back.txt" 24 "···· 一覧 ·$empty·$empty·$empty·$empty····IP/EXP·$empty·$empty·MS-DOS· 終了 ····" "labels after the shell"

# The order chosen in the list survives the shell: telephone order before
# (clicked heading button 2) and after.
run_orneka "key F1
text-dump $work/list_name.txt
move 118 40
click 118 40
text-dump $work/list_tel.txt
key ESC
key F9
key F1
text-dump $work/list_after.txt
key ESC
key F10
key RETURN" SHELL="$work/shell.sh" PATH="$work/bin:/usr/bin:/bin"
expect_status 0 "order across the shell"
rows() { sed -n 3,22p "$1"; }
[ "$(rows "$work/list_tel.txt")" != "$(rows "$work/list_name.txt")" ] || fail "the order did not change"
[ "$(rows "$work/list_after.txt")" = "$(rows "$work/list_tel.txt")" ] || fail "the order was lost in the shell"

# Coming back from the shell starts afresh: the extraction made before it is
# off (all 40 cards listed) and its conditions are empty (the condition form
# offers nothing, so confirming it at once narrows nothing).
rm -f "$work/cwd"/*
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 40
run_orneka "key F1
key F5
key RETURN
key DOWN 6
text 名前1
key RETURN
key F9
text-dump $work/narrowed.txt
key F5
key RETURN
key F9
text-dump $work/again.txt
key ESC
key F9
key F1
text-dump $work/all.txt
key F5
key RETURN
key F9
text-dump $work/empty.txt
key ESC
key F10
key RETURN" SHELL="$work/shell.sh" PATH="$work/bin:/usr/bin:/bin"
expect_status 0 "extraction across the shell"
narrowed=" 抽出$(printf '%65s%4d/%4d ' '' 1 11)"
expect_line "$work/narrowed.txt" 2 "$narrowed" "narrowed before the shell"
expect_line "$work/again.txt" 2 "$narrowed" "the condition kept before the shell"
expect_line "$work/all.txt" 2 "$(printf '%70s%4d/%4d ' '' 1 40)" "all cards after the shell"
expect_line "$work/empty.txt" 2 " 抽出$(printf '%65s%4d/%4d ' '' 1 40)" "no condition after the shell"

# A SHELL that is not an absolute path is never looked up in the current
# directory: /bin/sh runs instead (and, without a terminal, ends at once).
cp "$work/shell.sh" "$work/cwd/evil"
rm -f "$work/shell.log"
run_orneka "key F9
key F10
key RETURN" SHELL=evil PATH="$work/bin:/usr/bin:/bin"
expect_status 0 "relative SHELL"
[ ! -e "$work/shell.log" ] || fail "a shell in the current directory ran"

# No terminal and no terminal emulator: nothing runs, start-up again.
run_orneka "key F9
key F10
key RETURN" SHELL="$work/shell.sh" PATH="/usr/bin:/bin"
expect_status 0 "no terminal emulator"
if ! PATH=/usr/bin:/bin command -v x-terminal-emulator >/dev/null; then
  [ ! -e "$work/shell.log" ] || fail "a shell ran without a terminal"
fi

# With a terminal the shell runs on it.
if command -v script >/dev/null; then
  printf 'key F9\nkey F10\nkey RETURN\n' >"$work/script"
  (cd "$work/cwd" && env -i PATH=/usr/bin:/bin HOME="$work/home" SHELL=/bin/sh \
     script -qec "env SHELL=$work/shell.sh RUFELI_VIDEO=headless RUFELI_SCRIPT=$work/script \
       ASAN_OPTIONS='${ASAN_OPTIONS:-}' UBSAN_OPTIONS='${UBSAN_OPTIONS:-}' $ORNEKA" /dev/null \
     >"$work/tty_out" </dev/null) || fail "run on a terminal"
  grep -q "^ran shell.sh 0 $work/cwd" "$work/shell.log" || fail "the shell did not run on the terminal"
fi

finish
