#!/usr/bin/env bash
# The program killed at each write of a save (strace injects SIGKILL at the
# Nth write), for adding, changing and removing a card: every next start
# ends normally with the table as it was before the save or as the save
# made it, and all four indexes agree with it. Skipped without strace or
# where tracing is not allowed.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
NDXCHECK="$ORNEKA_BUILD/ndxcheck"

if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "skipped: strace cannot trace here"
  exit 0
fi

quit="key F10
key RETURN"
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 40
run_orneka "$quit"
expect_status 0 "indexes built"
mkdir "$work/pristine"
cp "$work/cwd"/* "$work/pristine/"

# The cards of a table file: its records as the header counts them.
records() {
  local header_len count
  header_len=$(od -An -tu2 -j8 -N2 "$1" | tr -d ' ')
  count=$(od -An -tu4 -j4 -N4 "$1" | tr -d ' ')
  tail -c +$((header_len + 1)) "$1" | head -c $((count * 514)) | md5sum
}
restore() { rm -f "$work/cwd"/*; cp "$work/pristine"/* "$work/cwd/"; }

before=$(records "$work/pristine/VOSK.DBF")
declare -A saves=(
  [add]="key F1
key F1
text 殺到
key RETURN
key F9"
  [change]="key F1
key F2
text 改
key RETURN
key F9"
  [remove]="key F1
key DOWN 3
key F4
key RIGHT
key RETURN")
for what in add change remove; do
  script="${saves[$what]}
key F10
$quit"
  restore
  run_orneka "$script"
  expect_status 0 "$what without a kill"
  after=$(records "$work/cwd/VOSK.DBF")
  [ "$after" != "$before" ] || fail "$what changed nothing"
  kills=0
  for n in $(seq 100); do
    restore
    # (leak checks do not work under a tracer)
    run_orneka "$script" ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -o /dev/null -e trace=write \
      -e inject=write:signal=KILL:when="$n"
    [ "$status" = 137 ] || break
    kills=$n
    run_orneka "$quit"
    expect_status 0 "$what, killed at write $n: the next start"
    now=$(records "$work/cwd/VOSK.DBF")
    [ "$now" = "$before" ] || [ "$now" = "$after" ] ||
      fail "$what, killed at write $n: the table is neither the old one nor the new one"
    for index in VOSK_NAM.NDX VOSK_TEL.NDX VOSK_CO.NDX VOSK_ADR.NDX; do
      (cd "$work/cwd" && "$NDXCHECK" "$index" VOSK.DBF >/dev/null) ||
        fail "$what, killed at write $n: $index disagrees with the table"
    done
  done
  [ "$kills" -ge 8 ] || fail "$what: only $kills kill points"
  echo "$what: killed at each of $kills writes"
done

finish
