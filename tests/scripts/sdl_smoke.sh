#!/bin/bash
# The SDL backend in a real X server (Xvfb): refusals without a display and
# for an unknown backend; the probe's window shows exactly what the headless
# backend renders for the same program, at scale 1 and scaled by 2 with
# nearest-neighbour; keys, typed text and clicks sent with xdotool arrive as
# console bytes and presses at screen pixels; a resized window keeps the
# picture as large as fits, centred on black (sharp at a whole scale,
# smoothed between); F11 and Alt+Return switch full screen under a window
# manager; ESC, and a TERM signal, end it with status 0. KEEP=1 keeps the
# work folder.
set -u
probe="$ORNEKA_BUILD/sdl_probe"
work=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "work: $work"
xpid=; ppid=; wmpid=
trap 'kill $xpid $ppid $wmpid 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; exit 1; }

# The headless rendering of the same screen.
printf 'shot %s\nkey ESC\n' "$work/headless.png" > "$work/script"
(cd "$work" && RUFELI_VIDEO=headless RUFELI_SCRIPT="$work/script" timeout 60 "$probe" > /dev/null) \
    || fail "headless probe"

# Without an X server the window cannot be created: one line, status 1
# (standard output is no terminal here, as in a start from the desktop).
out=$(env -u DISPLAY -u WAYLAND_DISPLAY RUFELI_VIDEO=sdl timeout 60 "$probe" 2> /dev/null)
status=$?
[ "$status" = 1 ] || fail "refusal without a display ended with status $status"
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] && [[ "$out" == *"cannot open"* ]] \
    || fail "refusal without a display: '$out'"
out=$(env -u DISPLAY RUFELI_VIDEO=vga timeout 60 "$probe" 2> /dev/null)
[ $? = 1 ] && [[ "$out" == *"RUFELI_VIDEO=vga"* ]] || fail "unknown display: '$out'"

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

# Without RUFELI_SCALE, and with a bad one (reported on standard error),
# the window takes the largest whole scale that fits this 1600 x 1000
# screen with room for a title bar: 2.
for setting in unset 9 0 2x; do
  if [ "$setting" = unset ]; then
    env -u RUFELI_SCALE ASAN_OPTIONS=detect_leaks=0 RUFELI_VIDEO=sdl "$probe" > "$work/out" 2> "$work/err" &
  else
    ASAN_OPTIONS=detect_leaks=0 RUFELI_VIDEO=sdl RUFELI_SCALE=$setting "$probe" > "$work/out" 2> "$work/err" &
  fi
  ppid=$!
  win=$(timeout 20 xdotool search --sync --name '^ORNEKA$' | head -1)
  [ -n "$win" ] || fail "no window with RUFELI_SCALE $setting"
  size=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  [ "$size" = 1280x800 ] || fail "RUFELI_SCALE $setting gave a window of $size"
  kill -TERM $ppid
  wait $ppid
  ppid=
  if [ "$setting" = unset ]; then
    [ ! -s "$work/err" ] || fail "something said without RUFELI_SCALE: $(cat "$work/err")"
  else
    grep -q "^RUFELI_SCALE=$setting: not a whole number from 1 to 8" "$work/err" ||
      fail "RUFELI_SCALE=$setting not reported: $(cat "$work/err")"
  fi
done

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

# geometry WxH: the window's size once it has been given that size.
resize_to() {
  xdotool windowsize --sync "$win" "${1%x*}" "${1#*x}" 2>/dev/null || xdotool windowsize "$win" "${1%x*}" "${1#*x}"
  for _ in $(seq 50); do
    [ "$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')" = "$1" ] && break
    sleep 0.1
  done
  sleep 1
  import -window "$win" "$work/resized.png" || fail "screenshot at $1"
}
# Made larger: the picture stays at a whole scale as large as fits, centred
# on black; the pointer still in screen pixels.
resize_to 1280x900
convert "$work/resized.png" -crop 1280x800+0+50 +repage "$work/picture.png"
diff=$(compare -metric AE "$work/picture.png" "$work/headless2.png" null: 2>&1)
[ "$diff" = 0 ] || fail "the picture in a 1280 x 900 window differs in $diff pixels"
[ "$(convert "$work/resized.png" -crop 1280x50+0+0 -format '%[fx:maxima]' info:)" = 0 ] &&
  [ "$(convert "$work/resized.png" -crop 1280x50+0+850 -format '%[fx:maxima]' info:)" = 0 ] ||
  fail "the bands above and below the picture are not black"
xdotool mousemove --window "$win" 201 151 click 1
for _ in $(seq 50); do [ "$(grep -c '^event 1793' "$work/out")" = 2 ] && break; sleep 0.1; done
[ "$(grep '^event 1793' "$work/out" | tail -1)" = "event 1793 at 100,50" ] || fail "pointer position in the larger window"
# Between whole scales: smoothed to the largest size that fits, centred.
resize_to 1000x700
convert "$work/resized.png" -crop 1000x625+0+37 +repage "$work/picture.png"
convert "$work/headless.png" -resize 1000x625\! "$work/headless_smooth.png"
diff=$(compare -metric RMSE "$work/picture.png" "$work/headless_smooth.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
awk -v d="$diff" 'BEGIN { exit !(d < 0.08) }' || fail "the smoothed picture is far from the headless one ($diff)"
[ "$(convert "$work/resized.png" -crop 1000x37+0+0 -format '%[fx:maxima]' info:)" = 0 ] ||
  fail "no black band above the smoothed picture"
# F11 under a window manager (full screen is the manager's): the whole
# screen; again: the window as it was. Skipped without openbox.
geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
wait_geometry() {
  for _ in $(seq 100); do [ "$(geometry)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wmpid=$!
  # Under load the manager takes a while to frame the window; a key before
  # that goes to no manager at all.
  for _ in $(seq 100); do
    xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
    sleep 0.1
  done
  xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool key F11
  wait_geometry 1600x1000 || fail "F11 gave no full screen ($(geometry))"
  xdotool key F11
  wait_geometry 1000x700 || fail "F11 again kept full screen ($(geometry))"
  # Alt held a moment first: under load the window may see its press late.
  alt_return() { xdotool keydown Alt_L; sleep 0.3; xdotool key Return; sleep 0.1; xdotool keyup Alt_L; }
  alt_return
  wait_geometry 1600x1000 || fail "Alt+Return gave no full screen ($(geometry))"
  alt_return
  wait_geometry 1000x700 || fail "Alt+Return again kept full screen ($(geometry))"
else
  echo "full screen not tried: no window manager (openbox)"
fi
[ "$(grep -vc '^event 1793 ' "$work/out")" = 0 ] || fail "the full-screen keys reached the program: $(cat "$work/out")"

# A TERM signal (a log-out) is an orderly end with status 0.
kill -TERM $ppid
wait $ppid
status=$?
ppid=
[ "$status" = 0 ] || fail "ending through the host gave status $status"
echo "sdl smoke: refusals, window, rendering, keys, mouse and host end ok"
