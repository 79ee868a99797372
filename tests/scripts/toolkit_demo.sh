#!/bin/bash
# The toolkit demo on the headless backend: the shot and text dump written
# from the command line show the texts of both windows and the ruled table;
# driven by a script, the pointer over a hot area highlights it (grey behind
# the text, which the dump still reads), and ESC ends with status 0.
set -u
demo="$ORNEKA_BUILD/toolkit_demo"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; exit 1; }

(cd "$work" && RUFELI_VIDEO=headless timeout 60 "$demo" demo.png demo.txt > "$work/out" 2>&1)
status=$?
[ "$status" = 0 ] || fail "status $status"
[ -s "$work/demo.png" ] || fail "no shot"
dump="$work/demo.txt"
[ "$(wc -l < "$dump")" = 25 ] || fail "dump lines"
grep -q 'ORNEKA toolkit demo  名刺管理  ﾒｲｼ ｶﾝﾘ' "$dump" || fail "title line"
grep -q 'Katakana:   ｱｲｳｴｵ ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟﾌﾟ' "$dump" || fail "katakana"
grep -q 'Kanji:      名刺管理 東京都千代田区' "$dump" || fail "kanji"
grep -q '┃名前│住所  ┃ ┊ list ┊' "$dump" || fail "ruled table"
grep -q 'Covered window' "$dump" && fail "the closed window still shows"

cat > "$work/script" <<'SCRIPT'
move 60 112
shot lit.png
text-dump lit.txt
move 600 390
text-dump unlit.txt
key ESC
SCRIPT
(cd "$work" && RUFELI_VIDEO=headless RUFELI_SCRIPT="$work/script" timeout 60 "$demo" first.png > "$work/out" 2>&1)
status=$?
[ "$status" = 0 ] || fail "scripted status $status"
grep -q 'Half-width: ABC abc 0123' "$work/lit.txt" || fail "highlighted text not read"
cmp -s "$work/unlit.txt" "$dump" || fail "highlight not removed"
rgb() { convert "$1" -format "%[fx:round(255*p{$2}.r)],%[fx:round(255*p{$2}.g)],%[fx:round(255*p{$2}.b)]" info:; }
if command -v convert > /dev/null; then
    # The bottom pixel row of the highlighted cell: white body XOR 15 is grey.
    [ "$(rgb "$work/lit.png" 60,123)" = "119,119,119" ] || fail "no highlight: $(rgb "$work/lit.png" 60,123)"
    [ "$(rgb "$work/first.png" 60,123)" = "255,255,255" ] || fail "lit before the wait"
fi
echo "toolkit demo: ok"
