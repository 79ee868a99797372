#!/bin/bash
# The SDL backend in a real X server (Xvfb): refusals without a display and
# for an unknown backend; the probe's window shows exactly what the headless
# backend renders for the same program, at scale 1 and scaled by 2 with
# nearest-neighbour; keys, typed text and clicks sent with xdotool arrive as
# console bytes and presses at screen pixels; ESC, and the host asking the
# program to end, end it with status 0. KEEP=1 keeps the work folder.
set -u
probe="$ORNEKA_BUILD/sdl_probe"
work=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "work: $work"
xpid=; ppid=
trap 'kill $xpid $ppid 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; exit 1; }

# The headless rendering of the same screen.
printf 'shot %s\nkey ESC\n' "$work/headless.png" > "$work/script"
(cd "$work" && RUFELI_VIDEO=headless RUFELI_SCRIPT="$work/script" timeout 60 "$probe" > /dev/null) \
    || fail "headless probe"

# Without an X server the window cannot be created: one line, status 0.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY RUFELI_VIDEO=sdl timeout 60 "$probe" 2> /dev/null)
status=$?
[ "$status" = 0 ] || fail "refusal without a display ended with status $status"
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] && [[ "$out" == *"cannot open"* ]] \
    || fail "refusal without a display: '$out'"
out=$(RUFELI_VIDEO=vga timeout 60 "$probe" 2> /dev/null)
[ $? = 0 ] && [[ "$out" == *"RUFELI_VIDEO=vga"* ]] || fail "unknown display: '$out'"

# A server on a free display number, which it reports when ready.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")

# The X and D-Bus client libraries keep some memory to the end: no leak report.
ASAN_OPTIONS=detect_leaks=0 RUFELI_VIDEO=sdl RUFELI_SCALE=1 timeout 60 "$probe" > "$work/out" 2> "$work/err" &
ppid=$!
win=$(timeout 20 xdotool search --sync --name '^ORNEKA$' | head -1)
[ -n "$win" ] || fail "no window"
sleep 1
import -window "$win" "$work/sdl.png" || fail "screenshot"
diff=$(compare -metric AE "$work/sdl.png" "$work/headless.png" null: 2>&1)
[ "$diff" = 0 ] || fail "window differs from the headless rendering in $diff pixels"

timeout 10 xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" a F1 Insert Delete Home End Prior
xdotool type --delay 100 --window "$win" 'xア'
xdotool mousemove --window "$win" 100 50 click 3
xdotool key --window "$win" Escape
wait $ppid
status=$?
ppid=
[ "$status" = 0 ] || fail "probe ended with status $status"
# a, INS, DEL, HOME/CLR, HELP, x, the two CP932 bytes of ア, the right
# button, ESC; F1 and ROLL UP are undefined.
expected=$'event 97\nevent 17\nevent 127\nevent 12\nevent 1\nevent 120\nevent 131\nevent 65\nevent 1792\nevent 27'
[ "$(sed 's/ at .*//' "$work/out")" = "$expected" ] || fail "events differ"
grep -q '^event 1792 at 100,50$' "$work/out" || fail "pointer position"

# The host asking the program to end (window closed; SDL reports a TERM
# signal the same way) is an orderly end with status 0.
# Scaled by 2: every screen pixel a 2 x 2 block, the pointer in screen pixels.
ASAN_OPTIONS=detect_leaks=0 RUFELI_VIDEO=sdl RUFELI_SCALE=2 "$probe" > "$work/out" 2> "$work/err" &
ppid=$!
win=$(timeout 20 xdotool search --sync --name '^ORNEKA$' | head -1)
[ -n "$win" ] || fail "no window the second time"
sleep 1
import -window "$win" "$work/sdl2.png" || fail "screenshot at scale 2"
convert "$work/headless.png" -filter point -resize 200% "$work/headless2.png"
diff=$(compare -metric AE "$work/sdl2.png" "$work/headless2.png" null: 2>&1)
[ "$diff" = 0 ] || fail "scaled window differs from the headless rendering in $diff pixels"
xdotool mousemove --window "$win" 201 101 click 1
for _ in $(seq 50); do grep -q '^event 1793' "$work/out" && break; sleep 0.1; done
grep -q '^event 1793 at 100,50$' "$work/out" || fail "pointer position at scale 2"
kill -TERM $ppid
wait $ppid
status=$?
ppid=
[ "$status" = 0 ] || fail "ending through the host gave status $status"
echo "sdl smoke: refusals, window, rendering, keys, mouse and host end ok"
