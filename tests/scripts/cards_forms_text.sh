# The boxed card screens read as text through the dump: the entry form with
# a card typed in, the detail view, the deletion view and the condition form.
# Their boxes draw a frame line through the top row and first column of every
# label and field cell; the dump must read the labels and the typed texts and
# show the empty boxes as blanks.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

# Lines 4-22 of a dump between the window's edges (cells 4-72) hold no
# unreadable cell and no bare line.
expect_readable() {
  local inside
  inside=$("$PY" - "$1" <<'PY'
import sys
# Cells 4-72 of lines 4-22; a character of U+2E80 and beyond (other than the
# half-width katakana) takes two cells.
for line in open(sys.argv[1], encoding="utf-8").read().splitlines()[3:22]:
    col, kept = 0, ""
    for ch in line:
        wide = ord(ch) >= 0x2E80 and not 0xFF61 <= ord(ch) <= 0xFF9F
        if 4 <= col <= 72:
            kept += ch
        col += 2 if wide else 1
    print(kept)
PY
)
  case "$inside" in
    *"·"* | *"￣"* | *"~"*) fail "$2: unread cells in $(basename "$1"): $inside" ;;
  esac
}

run_orneka "key RETURN
key F1
key F1
text 株式会社テスト
key RETURN
key DOWN 5
text やまだたろう
key RETURN
text-dump $work/form.txt
key F9
key RETURN
text-dump $work/detail.txt
key ESC
key F4
text-dump $work/delete.txt
key ESC
key F5
key RETURN
text 株式
key RETURN
text-dump $work/conditions.txt
key F10
key F10
key F10
key RETURN"
expect_status 0 "card screens"

expect_in "$work/form.txt" "新規登録データ入力" "form title"
expect_in "$work/form.txt" "会社名  １株式会社テスト" "form: company typed"
expect_in "$work/form.txt" "氏      名やまだたろう             カ  ナ" "form: name typed"
expect_in "$work/form.txt" "代表  電話                 ﾎﾟｹﾍﾞﾙ                 内  線" "form: telephone labels"
expect_in "$work/form.txt" "交換  日付          交換  時間      交換  場所" "form: exchange labels"
expect_readable "$work/form.txt" "form"

expect_in "$work/detail.txt" "データ詳細" "detail title"
expect_in "$work/detail.txt" "会社名  １株式会社テスト" "detail: company"
expect_in "$work/detail.txt" "氏      名やまだたろう" "detail: name"
expect_readable "$work/detail.txt" "detail"

expect_in "$work/delete.txt" "データ削除" "deletion title"
expect_in "$work/delete.txt" "会社名  １株式会社テスト" "deletion: company"
expect_in "$work/delete.txt" "選択表示中のデータを削除します" "deletion question"

expect_in "$work/conditions.txt" "抽出条件入力" "condition form title"
expect_in "$work/conditions.txt" "会社名  １株式" "condition typed"
expect_readable "$work/conditions.txt" "condition form"
finish
