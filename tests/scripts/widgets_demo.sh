#!/bin/bash
# The widgets demo as a whole program on the headless backend: its script
# answers the message box with いいえ and the layout choice with タック印刷,
# the shots are written, the text dump shows the box and its buttons, and the
# program ends with status 0.
set -u
demo="$ORNEKA_BUILD/widgets_demo"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; exit 1; }

(cd "$work" && RUFELI_VIDEO=headless RUFELI_SCRIPT="$ORNEKA_SRC/tools/widgets_demo.script" \
    RUFELI_CFG="$work" timeout 60 "$demo" > "$work/out" 2>&1)
status=$?
[ "$status" = 0 ] || fail "status $status"
[ "$(cat "$work/out")" = "message box 16, layout 3 (1)" ] || fail "answers"
for shot in labels box box_no layout layout_tack; do
    [ -s "$work/widgets_demo_$shot.png" ] || fail "no shot $shot"
done
dump="$work/widgets_demo_box.txt"
[ "$(wc -l < "$dump")" = 25 ] || fail "dump lines"
grep -q 'このカードを削除しますか？' "$dump" || fail "message text missing"
grep -q 'は  い  いいえ' "$dump" || fail "buttons missing"
grep -q '明るい枠' "$dump" && grep -q '暗い枠' "$dump" || fail "frame titles missing"
echo "widgets demo: ok"
