#!/usr/bin/env bash
# A full disk while cards are saved, on a real small file system (a tmpfs
# mounted in the test's own folder; skipped where mounting is not allowed):
# the program ends with the write-failure code, and once space is freed the
# next start has every earlier card intact and indexes that agree with the
# table. The same through the engine's I/O record is in the crash tests.
# Then the import of thirty cards (f·6) at every step of free space from
# "nothing fits" to "everything fits": card by card, it either ends with
# status 0 and all thirty in, or ends with the write-failure code after saying
# how many cards it imported, and the card file holds exactly those.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
NDXCHECK="$ORNEKA_BUILD/ndxcheck"

disk="$work/disk"
mkdir "$disk"
if ! mount -t tmpfs -o size=256k tmpfs "$disk" 2>/dev/null; then
  echo "skipped: a small file system cannot be mounted here"
  exit 0
fi
trap 'umount "$disk" 2>/dev/null; rm -rf "$work"' EXIT

"$PY" "$PROGRAM_DIR/make_table.py" "$disk/VOSK.DBF" --cards 40
run_in_disk() {
  printf '%s\n' "$1" >"$work/script"
  status=0
  (cd "$disk" && env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
      RUFELI_SCRIPT="$work/script" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
      "$ORNEKA" >"$work/stdout" 2>"$work/stderr" </dev/null) || status=$?
}
# next_start_agrees AT: a start and an end, then all four indexes agree
# with the table.
next_start_agrees() {
  run_in_disk "key F10
key RETURN"
  expect_status 0 "$1: the next start"
  for index in VOSK_NAM.NDX VOSK_TEL.NDX VOSK_CO.NDX VOSK_ADR.NDX; do
    (cd "$disk" && "$NDXCHECK" "$index" VOSK.DBF >/dev/null) || fail "$1: $index disagrees with the table"
  done
}
run_in_disk "key F10
key RETURN"
expect_status 0 "indexes built"
cp "$disk/VOSK.DBF" "$work/before.dbf"

# Everything else the disk holds goes to a filler file.
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
adding="key F1"
for i in $(seq 30); do
  adding="$adding
key F1
text 満杯$i
key RETURN
key F9"
done
run_in_disk "$adding
key F10
key F10
key RETURN"
expect_status 1 "full disk"
printf '終了 (A) (12)\n' >"$work/expected_12"
cmp -s "$work/expected_12" "$work/stdout" || fail "full disk: standard output differs: $(od -c "$work/stdout" | head -3)"

rm "$disk/filler"
next_start_agrees "after space was freed"
# The 40 earlier cards, byte for byte (the header's count and date aside).
header_len=$(od -An -tu2 -j8 -N2 "$work/before.dbf" | tr -d ' ')
cmp -s <(tail -c +$((header_len + 1)) "$work/before.dbf" | head -c $((40 * 514))) \
       <(tail -c +$((header_len + 1)) "$disk/VOSK.DBF" | head -c $((40 * 514))) ||
  fail "an earlier card changed"
count=$(od -An -tu4 -j4 -N4 "$disk/VOSK.DBF" | tr -d ' ')
[ "$count" -ge 40 ] && [ "$count" -lt 70 ] || fail "after space was freed: $count cards"
echo "cards after the full disk: $count"

LINES="$ORNEKA_SRC/tests/scripts/exchange/make_lines.py"
CARDS=30 "$PY" "$LINES" many "$work/thirty.txt"
rm -f "$disk"/*
"$PY" "$PROGRAM_DIR/make_table.py" "$disk/VOSK.DBF" --cards 40
run_in_disk "key F10
key RETURN"
mkdir "$work/before"
cp "$disk"/* "$work/before/"
header_len=$(od -An -tu2 -j8 -N2 "$work/before/VOSK.DBF" | tr -d ' ')
records_of() { tail -c +$((header_len + 1)) "$1" | head -c $(($2 * 514)); }
free=0
while :; do
  rm -f "$disk"/* && cp "$work/before"/* "$disk/"
  dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
  size=$(stat -c %s "$disk/filler")
  truncate -s $((size - free * 4096)) "$disk/filler"
  # After the import: F10 and RETURN end the program, or, on a failure,
  # RETURN answers the import's message and the error's.
  run_in_disk "key F6
key RETURN
text ../thirty.txt
key RETURN
idle 100
text-dump $work/import.txt
key F10
key RETURN
key RETURN"
  at="import with $free pages free"
  count=$(od -An -tu4 -j4 -N4 "$disk/VOSK.DBF" | tr -d ' ')
  rm "$disk/filler"
  if [ "$status" = 0 ]; then
    [ "$count" = 70 ] || fail "$at: status 0 but $count cards"
    break
  fi
  expect_status 1 "$at"
  cmp -s "$work/expected_12" "$work/stdout" || fail "$at: standard output differs: $(od -c "$work/stdout" | head -3)"
  told=$(grep -o '[0-9]*件のデータを取り込みました。' "$work/import.txt" | grep -o '^[0-9]*' || echo none)
  [ "$told" = $((count - 40)) ] || fail "$at: $count cards in the file, the import told of $told"
  cmp -s <(records_of "$work/before/VOSK.DBF" 40) <(records_of "$disk/VOSK.DBF" 40) || fail "$at: an earlier card changed"
  next_start_agrees "$at"
  free=$((free + 1))
  [ "$free" -lt 40 ] || { fail "the import never fitted"; break; }
done
echo "import: $((free + 1)) steps of free space"

finish
