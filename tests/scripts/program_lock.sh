#!/usr/bin/env bash
# One user per card file, with two real programs: while the first one holds
# the card file (and has saved a card, closing and reopening its files), a
# second one shows that the file is in use and ends with status 1 without
# touching anything; once the first one is gone, the second one starts.
# The same when the second one reaches the card file from another folder,
# through a symbolic or a hard link to it (the batch tool and the program).
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"

"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 5

# The first program: a card added and saved, then it waits in the list.
cat >"$work/first_script" <<EOS
key F1
key F1
text いちばん
key RETURN
key F9
text-dump $work/first_up.txt
sleep 60000
EOS
(cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
   RUFELI_SCRIPT="$work/first_script" "$ORNEKA" >/dev/null 2>&1 </dev/null) &
first=$!
for _ in $(seq 300); do [ -s "$work/first_up.txt" ] && break; sleep 0.1; done
[ -s "$work/first_up.txt" ] || fail "the first program did not come up"
snapshot() { (cd "$work/cwd" && ls -l --time-style=+%s.%N && md5sum *); }
snapshot >"$work/before"

run_orneka "text-dump $work/refused.txt
key RETURN"
expect_status 1 "second program"
expect_stdout '' "second program"
expect_in "$work/refused.txt" "データファイル使用中" "in-use message"
expect_in "$work/refused.txt" "他のプログラムがデータファイルを使用しています。" "in-use message"
snapshot >"$work/after"
cmp -s "$work/before" "$work/after" || fail "the second program changed the card files"

# Another folder whose VOSK.DBF is a link to the one in use.
mkdir "$work/symlink" "$work/hardlink"
ln -s "$work/cwd/VOSK.DBF" "$work/symlink/VOSK.DBF"
ln "$work/cwd/VOSK.DBF" "$work/hardlink/VOSK.DBF"
snapshot >"$work/before"  # the link count has changed
printf '"%s","","","","","","鍵%s","","","","","","","","","","","","","","",""\r\n' a 1 b 2 >"$work/two.txt"
for other in symlink hardlink; do
  status=0
  "$TOOL" -C "$work/$other" import "$work/two.txt" >"$work/out" 2>"$work/err" || status=$?
  expect_status 1 "import through a $other"
  grep -qF "VOSK.DBF: in use by another program" "$work/err" || fail "import through a $other: $(cat "$work/err")"
  status=0
  printf 'text-dump %s\nkey RETURN\n' "$work/$other.txt" >"$work/script"
  (cd "$work/$other" && env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
      RUFELI_SCRIPT="$work/script" "$ORNEKA" >/dev/null 2>&1 </dev/null) || status=$?
  expect_status 1 "program through a $other"
  expect_in "$work/$other.txt" "データファイル使用中" "in-use message through a $other"
done
snapshot >"$work/after"
cmp -s "$work/before" "$work/after" || fail "a second path changed the card files"

kill -KILL "$first"
wait "$first" 2>/dev/null || true
run_orneka "key F10
key RETURN"
expect_status 0 "after the first program ended"
expect_stdout 'ORNEKA Version 02.03\n\n' "after the first program ended"
count=$(od -An -tu4 -j4 -N4 "$work/cwd/VOSK.DBF" | tr -d ' ')
[ "$count" = 6 ] || fail "the first program's card: $count cards, expected 6"

finish
