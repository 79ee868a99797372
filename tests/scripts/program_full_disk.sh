#!/usr/bin/env bash
# A full disk while cards are saved, on a real small file system (a tmpfs
# mounted in the test's own folder; skipped where mounting is not allowed):
# the program ends with the write-failure code, and once space is freed the
# next start has every earlier card intact and indexes that agree with the
# table. The same through the engine's I/O record is in the crash tests.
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
run_in_disk "key F10
key RETURN"
expect_status 0 "after space was freed"
for index in VOSK_NAM.NDX VOSK_TEL.NDX VOSK_CO.NDX VOSK_ADR.NDX; do
  (cd "$disk" && "$NDXCHECK" "$index" VOSK.DBF >/dev/null) || fail "after space was freed: $index disagrees with the table"
done
# The 40 earlier cards, byte for byte (the header's count and date aside).
header_len=$(od -An -tu2 -j8 -N2 "$work/before.dbf" | tr -d ' ')
cmp -s <(tail -c +$((header_len + 1)) "$work/before.dbf" | head -c $((40 * 514))) \
       <(tail -c +$((header_len + 1)) "$disk/VOSK.DBF" | head -c $((40 * 514))) ||
  fail "an earlier card changed"
count=$(od -An -tu4 -j4 -N4 "$disk/VOSK.DBF" | tr -d ' ')
[ "$count" -ge 40 ] && [ "$count" -lt 70 ] || fail "after space was freed: $count cards"
echo "cards after the full disk: $count"

finish
