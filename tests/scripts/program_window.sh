#!/usr/bin/env bash
# The real window: the SDL backend under Xvfb, driven with xdotool. Answers
# the creation question, reaches the main menu, takes a screenshot, quits with
# f10 and RETURN; the screenshots scaled back to 640 x 400 must equal the
# headless shots of the same steps. Then the window's close button: the end
# question over the entry form with its typed text, いいえ back to the form,
# a second close while the question shows ends in order; a log-out ends at
# once. On a 1366 x 768 screen the whole window is on the screen. A refusal
# without a terminal shows a message box and ends with status 1.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

for tool in Xvfb xdotool import compare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done

# The headless rendering of the same steps.
run_orneka "key RETURN
shot $work/headless.png
key F10
shot $work/headless_confirm.png
key RETURN"
expect_status 0 "headless run"
run_orneka "key F1
key F1
text ABC
shot $work/headless_form.png
close
shot $work/headless_asked.png
key RIGHT
key RETURN
shot $work/headless_back.png
close
shot $work/headless_asked_again.png
close"
expect_status 0 "headless close requests"
expect_stdout 'ORNEKA Version 02.03\n\n' "headless close requests"
cmp -s "$work/headless_form.png" "$work/headless_back.png" || fail "いいえ did not bring the form back as it was"
cmp -s "$work/headless_asked.png" "$work/headless_asked_again.png" || fail "the second question differs"
cmp -s "$work/headless_form.png" "$work/headless_asked.png" && fail "no question shown on a close request"
rm -f "$work/cwd"/*

# Xvfb picks a free display itself and tells its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { fail "Xvfb did not start"; cat "$work/xvfb.log"; finish; }
display=":$(head -n 1 "$work/display")"
export DISPLAY="$display"

# start_program [VAR=VALUE ...]: orneka with the SDL backend in $work/cwd,
# the words added to its environment; sets $program and
# $window. Leaks are checked by every headless run; here the X11 and D-Bus
# libraries under SDL keep allocations of their own past the end.
start_program() {
  (cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$display" \
     ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@" \
     "$ORNEKA" >"$work/stdout" 2>"$work/stderr" </dev/null) &
  program=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$program" | head -n 1) || true
  if [ -z "$window" ]; then
    fail "no window appeared"; kill "$program" 2>/dev/null || true; cat "$work/stderr"; finish
  fi
  xdotool windowfocus --sync "$window"
  # The pointer rests on the title line, where nothing lights up.
  sleep 0.5
  xdotool mousemove --window "$window" 20 20
}

# wait_for_screen REFERENCE: until the window, scaled back, equals it.
wait_for_screen() {
  diff=""
  for _ in $(seq 150); do
    import -window "$window" "$work/window.png" 2>/dev/null || { sleep 0.2; continue; }
    convert "$work/window.png" -sample 640x400\! "$work/scaled.png"
    diff=$(compare -metric AE "$work/scaled.png" "$1" null: 2>&1 || true)
    [ "$diff" = 0 ] && return 0
    sleep 0.2
  done
  return 1
}

start_program
xdotool key Return
wait_for_screen "$work/headless.png" || fail "the main menu in the window differs from the headless shot ($diff pixels)"
xdotool key F10
wait_for_screen "$work/headless_confirm.png" || fail "the confirmation in the window differs ($diff pixels)"
xdotool key Return
status=0
wait "$program" || status=$?
expect_status 0 "window run"
expect_stdout 'ORNEKA Version 02.03\n\n' "window run"
expect_files "VOSK.DBF VOSK_ADR.NDX VOSK_CO.NDX VOSK_NAM.NDX VOSK_TEL.NDX" "window run"

# The DOS shell from the window: the window goes, the shell runs (in the
# terminal emulator: there is no terminal here), a new window shows the menu.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho ran >>"%s"\n' "$work/shell.log" >"$work/shell.sh"
printf '#!/bin/sh\n[ "$1" = "-e" ] && exec "$2"\n' >"$work/bin/x-terminal-emulator"
chmod +x "$work/shell.sh" "$work/bin/x-terminal-emulator"
start_program PATH="$work/bin:/usr/bin:/bin" SHELL="$work/shell.sh"
# f9 only once the menu shows: before its labels are set the key means nothing.
wait_for_screen "$work/headless.png" || fail "no main menu before the shell ($diff pixels)"
xdotool key F9
# The first window is gone before the shell runs; the new one follows it (X
# may give it the same id, so only its appearance after the shell counts).
for _ in $(seq 300); do [ -s "$work/shell.log" ] && break; sleep 0.1; done
# Under load the old window can still be listed for a moment: a window that
# vanishes before it takes the focus is passed over and searched for again.
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | head -n 1) || true
  [ -n "$window" ] && timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null && break
  window=""
  sleep 0.1
done
[ -n "$window" ] || { fail "no window after the shell"; kill "$program"; finish; }
xdotool mousemove --window "$window" 20 20
wait_for_screen "$work/headless.png" || fail "the menu after the shell differs ($diff pixels)"
xdotool key F10 Return
status=0
wait "$program" || status=$?
expect_status 0 "shell from the window"
[ "$(cat "$work/shell.log" 2>/dev/null)" = ran ] || fail "the shell did not run once"

# The close button while a card is typed: the question over the form, the
# program still running; いいえ brings the form back with the text, and
# closing twice ends in order without storing the card.
cards_before=$(od -An -tu4 -j4 -N4 "$work/cwd/VOSK.DBF" | tr -d ' ')
start_program
wait_for_screen "$work/headless.png" || fail "no main menu before closing ($diff pixels)"
xdotool key F1 F1
xdotool type --delay 50 ABC
wait_for_screen "$work/headless_form.png" || fail "no form with the typed text ($diff pixels)"
"$PY" "$PROGRAM_DIR/close_window.py" "$window" || fail "cannot ask the window to close"
wait_for_screen "$work/headless_asked.png" || fail "no end question after the close button ($diff pixels)"
kill -0 "$program" 2>/dev/null || fail "the program ended at the close button"
xdotool key Right Return
wait_for_screen "$work/headless_back.png" || fail "いいえ did not go back to the form ($diff pixels)"
"$PY" "$PROGRAM_DIR/close_window.py" "$window" || fail "cannot ask the window to close"
wait_for_screen "$work/headless_asked.png" || fail "no end question the second time ($diff pixels)"
"$PY" "$PROGRAM_DIR/close_window.py" "$window" || fail "cannot ask the window to close"
status=0
wait "$program" || status=$?
expect_status 0 "window closed"
expect_stdout 'ORNEKA Version 02.03\n\n' "window closed"
[ "$(od -An -tu4 -j4 -N4 "$work/cwd/VOSK.DBF" | tr -d ' ')" = "$cards_before" ] || fail "closing stored a card"
[ "$(od -An -tu1 -j14 -N1 "$work/cwd/VOSK.DBF" | tr -d ' ')" = 0 ] || fail "the change mark is still set after closing"

# A log-out (SIGTERM) ends in order at once, without asking.
start_program
wait_for_screen "$work/headless.png" || fail "no main menu before the log-out ($diff pixels)"
kill -TERM "$program"
status=0
wait "$program" || status=$?
expect_status 0 "log-out"
expect_stdout 'ORNEKA Version 02.03\n\n' "log-out"

# A 1366 x 768 laptop screen: the window at the whole scale that fits (1),
# all of it on the screen.
kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
: >"$work/display"
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
export DISPLAY="$display"
start_program
read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width/ {w=$NF} /Height/ {h=$NF} END {print x, y, w, h}')
[ "$w" = 640 ] && [ "$h" = 400 ] || fail "window of ${w}x$h on a 1366 x 768 screen"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1366 ] && [ $((y + h)) -le 768 ] ||
  fail "window at $x,$y (${w}x$h) is not all on the 1366 x 768 screen"
wait_for_screen "$work/headless.png" || fail "the menu on the small screen differs ($diff pixels)"
xdotool key F10 Return
wait "$program" || fail "ending on the small screen"

# A start-up refusal with no terminal to read it (a start from the menu):
# the line in a message box too, and status 1 once it is dismissed.
(cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$display" \
   ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" RUFELI_ANK_FONT="$work/missing.pcf.gz" \
   "$ORNEKA" >"$work/stdout" 2>"$work/stderr" </dev/null) &
program=$!
box=""
for _ in $(seq 100); do
  box=$(xwininfo -root -tree | awk '/"ORNEKA"/ {print $1; exit}')
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no message box for the refusal"
kill -0 "$program" 2>/dev/null || fail "the program did not wait for the message box"
sleep 0.5
xdotool key --window "$box" Return
status=0
wait "$program" || status=$?
expect_status 1 "refusal in a message box"
expect_in "$work/stdout" "missing.pcf.gz" "refusal in a message box"
finish
