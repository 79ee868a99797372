#!/usr/bin/env bash
# Opening the card file: missing indexes rebuilt without a question, an index
# that cannot be created, a damaged table, a table lacking a key field, and a
# table that cannot be created or opened.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

banner='ORNEKA Version 02.03\n\n'
quit="key F10
key RETURN"

# A table of 40 cards and no index: all four are built silently.
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 40
run_orneka "$quit"
expect_status 0 "indexes built"
expect_stdout "$banner" "indexes built"
expect_files "VOSK.DBF VOSK_ADR.NDX VOSK_CO.NDX VOSK_NAM.NDX VOSK_TEL.NDX" "indexes built"
# index_keys FILE: the number of keys a peer (Perl XBase::Index) reads.
index_keys() {
  perl -MXBase::Index -e '
    my $ix = XBase::Index->new($ARGV[0]) or die XBase::Index->errstr;
    $ix->prepare_select; my $n = 0; $n++ while $ix->fetch; print $n;' "$1" 2>/dev/null || echo broken
}
for ndx in NAM TEL CO ADR; do
  [ "$(index_keys "$work/cwd/VOSK_$ndx.NDX")" = 40 ] || fail "VOSK_$ndx.NDX does not hold the 40 cards"
done

# Indexes just built survive a program killed in the main menu.
rm "$work/cwd"/*.NDX
printf 'key F1\ntext-dump %s\nsleep 60000\n' "$work/up.txt" >"$work/script"
(cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
   RUFELI_SCRIPT="$work/script" "$ORNEKA" >/dev/null 2>&1 </dev/null) &
program=$!
for _ in $(seq 300); do [ -s "$work/up.txt" ] && break; sleep 0.1; done
kill -KILL "$program"; wait "$program" 2>/dev/null || true
for ndx in NAM TEL CO ADR; do
  [ "$(index_keys "$work/cwd/VOSK_$ndx.NDX")" = 40 ] || fail "VOSK_$ndx.NDX incomplete after a kill"
done

# VOSK_TEL.NDX deleted between two runs: rebuilt, equal to the first build.
cp "$work/cwd/VOSK_TEL.NDX" "$work/first_tel.ndx"
cp "$work/cwd/VOSK_NAM.NDX" "$work/first_nam.ndx"
rm "$work/cwd/VOSK_TEL.NDX"
run_orneka "$quit"
expect_status 0 "index rebuilt"
expect_stdout "$banner" "index rebuilt"
cmp -s "$work/first_tel.ndx" "$work/cwd/VOSK_TEL.NDX" || fail "rebuilt VOSK_TEL.NDX differs from the first build"
cmp -s "$work/first_nam.ndx" "$work/cwd/VOSK_NAM.NDX" || fail "an existing index was changed"

# An index that cannot be created (a directory in its place), the others
# missing too: its message, then SYSTEM ERROR 135, status 1, no banner; the
# indexes built before it are left complete, and the next start uses them.
rm "$work/cwd"/*.NDX
mkdir "$work/cwd/VOSK_ADR.NDX"
run_orneka "text-dump $work/index_error.txt
key RETURN"
expect_status 1 "index not creatable"
expect_stdout 'SYSTEM ERROR! (135)\n' "index not creatable"
expect_in "$work/index_error.txt" "インデックスファイルが作成できませんでした" "index message"
for ndx in NAM TEL CO; do
  [ "$(index_keys "$work/cwd/VOSK_$ndx.NDX")" = 40 ] || fail "VOSK_$ndx.NDX left incomplete"
done
cmp -s "$work/first_tel.ndx" "$work/cwd/VOSK_TEL.NDX" || fail "VOSK_TEL.NDX differs from the first build"
rmdir "$work/cwd/VOSK_ADR.NDX"
run_orneka "$quit"
expect_status 0 "after the failed index"
[ "$(index_keys "$work/cwd/VOSK_ADR.NDX")" = 40 ] || fail "VOSK_ADR.NDX not rebuilt"

# A table whose descriptors are cut short: the error window of code 11.
rm -f "$work/cwd"/*
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 3 --cut-descriptors
run_orneka "text-dump $work/read_error.txt
text-dump $work/read_box.txt
key RETURN"
expect_status 1 "damaged table"
printf '終了 (A) (11)\n' >"$work/expected_11"
cmp -s "$work/expected_11" "$work/stdout" || fail "damaged table: standard output differs"
expect_in "$work/read_error.txt" "データベースの読込みに失敗しました。" "code 11 window"
expect_in "$work/read_error.txt" "データベースのバージョンが古いか、破壊" "code 11 window"
expect_in "$work/read_box.txt" "処理を終了します。" "code 11 notice"

# A table without the reading field, its index missing: code 13.
rm -f "$work/cwd"/*
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 3 --without ふりがな
run_orneka "text-dump $work/key_error.txt
key RETURN"
expect_status 1 "table without key field"
printf '終了 (A) (13)\n' >"$work/expected_13"
cmp -s "$work/expected_13" "$work/stdout" || fail "table without key field: standard output differs"
expect_in "$work/key_error.txt" "システムエラー" "code 13 window"

# A table that cannot be created (its name leads into a missing directory):
# asked for, then the creation notice and SYSTEM ERROR 135.
rm -f "$work/cwd"/*
ln -s "$work/missing/VOSK.DBF" "$work/cwd/VOSK.DBF"
run_orneka "text-dump $work/create_question.txt
key RETURN
text-dump $work/create_error.txt
key RETURN"
expect_status 1 "table not creatable"
expect_stdout 'SYSTEM ERROR! (135)\n' "table not creatable"
expect_in "$work/create_question.txt" "新規に作成しますか？" "creation question"
expect_in "$work/create_error.txt" "ファイルアクセスエラー" "creation notice"
expect_in "$work/create_error.txt" "データファイルが作成できませんでした" "creation notice"
expect_files "VOSK.DBF" "table not creatable"

# A card file that is there but cannot be opened (a folder of that name): no
# creation question, the access notice and SYSTEM ERROR 135.
rm -f "$work/cwd"/*
mkdir "$work/cwd/VOSK.DBF"
run_orneka "text-dump $work/open_error.txt
key RETURN"
expect_status 1 "table not openable"
expect_stdout 'SYSTEM ERROR! (135)\n' "table not openable"
expect_in "$work/open_error.txt" "ファイルアクセスエラー" "open notice"
expect_in "$work/open_error.txt" "データファイルが開けませんでした" "open notice"
expect_files "VOSK.DBF" "table not openable"
rmdir "$work/cwd/VOSK.DBF"

finish
