# Printing through the real program, headless: f-7 in the card list, each
# layout chosen in turn, the jobs appended to the file named by RUFELI_PRN;
# a pipe into a command; targets that fail (a folder that does not exist, a
# command exiting 1, a command that stops reading a long job) each told in
# one message box while the program carries on.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

quit="key F10
key F10
key RETURN"
# print_layout N: f-7, the N-th layout (0-3), and quiet polls for the job.
print_layout() {
  printf 'key F7\n'
  [ "$1" -gt 0 ] && printf 'key DOWN %d\n' "$1"
  printf 'key RETURN\nidle 400\n'
}

# --- Every layout into one file: four jobs, each framed by the printer's
# start and end sequences, in the order they were printed.
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 14
run_orneka "key RETURN
key F1
$(print_layout 0)
$(print_layout 1)
$(print_layout 2)
$(print_layout 3)
text-dump $work/after.txt
$quit" RUFELI_PRN="$work/jobs.prn"
expect_status 0 "four layouts"
expect_files "VOSK.DBF VOSK_ADR.NDX VOSK_CO.NDX VOSK_NAM.NDX VOSK_TEL.NDX" "four layouts"
"$PY" - "$work/jobs.prn" <<'PY' || fail "four layouts: the stream"
import sys
data = open(sys.argv[1], "rb").read()
start = b"\x1bc1\x1b>\x1bT17\x1bL005"
jobs = data.split(start)
assert jobs[0] == b"" and len(jobs) == 5, "jobs: %d" % (len(jobs) - 1)
titles = ["【　個人別　住所録　】", "【　会社別　住所録　】", "【　アドレス帳　】", None]
for n, job in enumerate(jobs[1:]):
    assert job.endswith(b"\x0c\x1bc1"), "job %d end %r" % (n, job[-8:])
    if titles[n]:
        assert job.startswith(b"\x1b(025.\t" + titles[n].encode("cp932")), "job %d title" % n
    pages = job.count(b"page.")
    assert pages == (1 if n == 2 else 2 if n < 2 else 0), "job %d: %d pages" % (n, pages)
    assert b"page.    2\r\n" in job or n >= 2, "job %d: no page 2" % n
    # Every card once: 14 names (名前0 ... 名前13).
    for i in range(14):
        assert job.count(("名前%d" % i).encode("cp932")) >= 1, "job %d: card %d" % (n, i)
labels = jobs[4]
assert labels.startswith(b"\x1b]" + b" \r\n" * 5), "labels top"
assert labels.count("様".encode("cp932")) == 14, "labels honorifics"
# 14 labels: 7 rows, six on page 1 and one on page 2.
assert labels.count(b"\x0c") == 2
PY
grep -qF "名前" "$work/after.txt" || fail "four layouts: the list is not shown after the jobs"

# --- A pipe: the same bytes reach the command's standard input.
run_orneka "key RETURN
key F1
$(print_layout 0)
$quit" RUFELI_PRN="|cat >'$work/piped.prn'"
expect_status 0 "pipe"
[ "$(head -c 2000 "$work/piped.prn" | tail -c 1000 | od -An -tx1)" = \
  "$(head -c 2000 "$work/jobs.prn" | tail -c 1000 | od -An -tx1)" ] || fail "pipe: bytes differ from the file job"
[ "$("$PY" -c 'import sys; print(open(sys.argv[1],"rb").read().count(b"\x1bc1"))' "$work/piped.prn")" = 2 ] ||
  fail "pipe: not one job"

# --- Each layout as PDF: pages and texts where pdftotext finds them.
for layout in 0 1 2 3; do
  run_orneka "key RETURN
key F1
$(print_layout $layout)
$quit" RUFELI_PRN="pdf:$work/layout$layout.pdf"
  expect_status 0 "PDF of layout $layout"
  pages=$(pdfinfo "$work/layout$layout.pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
  want=(2 2 1 2)
  [ "$pages" = "${want[$layout]}" ] || fail "PDF of layout $layout: ${pages:-no} pages, expected ${want[$layout]}"
  # pdftotext parts the characters with spaces as it likes: compare without.
  pdftotext -layout "$work/layout$layout.pdf" - 2>/dev/null | tr -d ' ' >"$work/layout$layout.txt" ||
    fail "PDF of layout $layout unreadable"
done
expect_in "$work/layout0.txt" "【個人別住所録】" "PDF by person"
expect_in "$work/layout0.txt" "page.2" "PDF by person"
expect_in "$work/layout1.txt" "【会社別住所録】" "PDF by company"
expect_in "$work/layout2.txt" "【アドレス帳】" "PDF address book"
expect_in "$work/layout3.txt" "名前0様" "PDF labels"
[ "$(grep -o '様' "$work/layout3.txt" | wc -l)" = 14 ] || fail "PDF labels: not 14 honorifics"

# --- No target named and no CUPS default destination (a stand-in lpstat):
# a new PDF in the current directory, and a message box naming its whole
# path; with a documents folder (the launcher's), the PDF goes there.
mkdir "$work/bin"
printf '#!/bin/sh\necho "no system default destination"\nexit 1\n' >"$work/bin/lpstat"
chmod +x "$work/bin/lpstat"
run_orneka "key RETURN
key F1
$(print_layout 2)
text-dump $work/told.txt
key RETURN
$quit" PATH="$work/bin:/usr/bin:/bin"
expect_status 0 "default target"
expect_in "$work/told.txt" "/cwd/orneka-print-1.pdf に保存しました。" "default target"
[ "$(head -c 4 "$work/cwd/orneka-print-1.pdf" 2>/dev/null)" = "%PDF" ] || fail "default target: no PDF"
mkdir "$work/docs"
run_orneka "key RETURN
key F1
$(print_layout 2)
text-dump $work/told.txt
key RETURN
$quit" PATH="$work/bin:/usr/bin:/bin" RUFELI_DOCUMENTS="$work/docs"
expect_status 0 "default target, documents folder"
expect_in "$work/told.txt" "/docs/orneka-print-1.pdf に保存しました。" "default target, documents folder"
[ "$(head -c 4 "$work/docs/orneka-print-1.pdf" 2>/dev/null)" = "%PDF" ] || fail "documents folder: no PDF"
[ -e "$work/cwd/orneka-print-2.pdf" ] && fail "documents folder: a PDF in the current directory"

# --- Targets that keep the job waiting: a FIFO that no one opens, raw or as
# PDF, and a command that never reads: ESC gives the job up (no message),
# the command is ended with what it started, and the program goes on. (A
# target that takes nothing is given up after ten seconds; the unit tests
# shorten that.) Run under timeout: a wait without end fails the test.
mkfifo "$work/lonely"
for target in "$work/lonely" "pdf:$work/lonely" "|sleep 1000 & echo \$! >'$work/pid'; wait" \
    "pdf:|sleep 1000 & echo \$! >'$work/pid'; wait"; do
  rm -f "$work/pid"
  run_orneka "key RETURN
key F1
key F7
key RETURN
idle 40
text-dump $work/waiting.txt
key ESC
idle 5
text-dump $work/waited.txt
$quit" RUFELI_PRN="$target" /usr/bin/timeout 60
  expect_status 0 "waiting target $target"
  expect_in "$work/waiting.txt" "データ印字中" "waiting target $target: the job window while it waits"
  grep -qE "印字中|印字エラー|印字できません" "$work/waited.txt" && fail "waiting target $target: a window or message stays"
  grep -qF "名前" "$work/waited.txt" || fail "waiting target $target: the list is not shown"
  # The command's process is ended with its group (a moment after the kill).
  running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
  if [ -s "$work/pid" ]; then
    pid=$(cat "$work/pid")
    for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
    if running "$pid"; then
      fail "waiting target $target: the command's process goes on"
      kill "$pid"
    fi
  fi
done
[ -p "$work/lonely" ] || fail "the FIFO is gone"

# --- Failing targets: one message box each, the program goes on and ends
# normally; nothing is left behind. The long job (300 cards) is more than
# a pipe holds, so a command that reads nothing breaks it off.
rm -rf "$work/cwd" && mkdir "$work/cwd"
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 300
for target in "$work/missing/jobs.prn" "|exit 1" "|true"; do
  run_orneka "key RETURN
key F1
$(print_layout 0)
text-dump $work/failed.txt
key RETURN
text-dump $work/after-failed.txt
$quit" RUFELI_PRN="$target"
  expect_status 0 "target $target"
  expect_in "$work/failed.txt" "印字できませんでした。" "target $target"
  grep -qF "印字できませんでした" "$work/after-failed.txt" && fail "target $target: the message stays"
  grep -qF "データ印字中" "$work/failed.txt" && fail "target $target: the job window stays"
  [ -e "$work/missing" ] && fail "target $target: a folder was made"
done

finish
