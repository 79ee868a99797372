# Dialling from the detail view of the running program, headless, through
# the modem simulator on a pseudo-terminal (RUFELI_COM names its slave side;
# a pty has no modem lines, so DSR follows the program's own DTR): the
# [MODEM] lines and the number go out byte by byte, with the pauses between
# them, and nothing else. The clock runs ten times faster (RUFELI_TICK_US).
# Then DTR off by RS232C, so DSR is off; and the same number handed to the
# desktop as a tel: link.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
DBF_PL="$ORNEKA_SRC/tests/scripts/cards/dbf.pl"
SIM="$ORNEKA_BUILD/tests/modem_sim"

printf '%s\n' "東西商事||||||山田 太郎|やまだ||||0123-45-6789||||||||||" |
  perl "$DBF_PL" write "$work/cwd/VOSK.DBF"
printf '[MODEM]\r\n# reset, then dial by tone\r\nATZ\r\nATDT\r\n\r\n' >"$work/cwd/rufeli.cfg"

"$SIM" "$work/pty" "$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/pty" ] && break; sleep 0.05; done
[ -s "$work/pty" ] || { echo "the simulator gave no pty"; kill "$sim_pid"; exit 1; }

run_orneka "key RETURN
key F1
key RETURN
text-dump $work/detail.txt
key F1
idle 1
text-dump $work/dialling.txt
shot $work/dialling.png
idle 1
text-dump $work/after.txt
key F10
key F10
key F10
key RETURN" RUFELI_COM="$(cat "$work/pty")" RUFELI_TICK_US=1000
kill "$sim_pid"
wait "$sim_pid" || true

expect_status 0 "dialled and quit"
expect_in "$work/detail.txt" "DSR    CTS    DCD" "line status while the port is closed"
expect_in "$work/dialling.txt" "代表番号へ電話します" "dial window title"
expect_in "$work/dialling.txt" "モデムの初期化中" "initialising message"
expect_in "$work/dialling.txt" "DSR ● CTS ● DCD" "line status while dialling"
expect_in "$work/after.txt" "データ詳細" "back in the detail view"
sent=$(awk '{ printf "%s", $2 }' "$work/sim.log")
expected=$(printf 'ATZ\rATDT0123-45-6789;H0\r' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
[ "$sent" = "$expected" ] || fail "the modem got $sent, expected $expected"

# --- RS232C with DTR off: the pty's DSR follows it, so the modem is not
# there; 中止 ends without a byte sent.
"$SIM" "$work/pty2" "$work/sim2.log" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/pty2" ] && break; sleep 0.05; done
run_orneka "key RETURN
key F1
key RETURN
key F1
text-dump $work/no_modem.txt
key RIGHT
key RETURN
text-dump $work/given_up.txt
key F10
key F10
key F10
key RETURN" RUFELI_COM="$(cat "$work/pty2")" RS232C=9600,8,N,1,NONE,OFF
kill "$sim_pid"
wait "$sim_pid" || true
expect_status 0 "modem not there, given up, quit"
expect_in "$work/no_modem.txt" "モデムが接続されていません。" "DSR off"
expect_in "$work/given_up.txt" "データ詳細" "back in the detail view"
[ ! -s "$work/sim2.log" ] || fail "bytes went out with the modem not there: $(cat "$work/sim2.log")"

# --- RUFELI_DIAL=tel: the number goes to xdg-open (a stand-in here) as a
# tel: link; no serial device is opened.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
run_orneka "key RETURN
key F1
key RETURN
key F1
key F10
key F10
key F10
key RETURN" RUFELI_DIAL=tel PATH="$work/bin:/usr/bin:/bin" RUFELI_TICK_US=1000
expect_status 0 "tel: dialled and quit"
[ "$(cat "$work/opened" 2>/dev/null)" = "tel:0123-45-6789" ] || fail "xdg-open got '$(cat "$work/opened" 2>/dev/null)'"
finish
