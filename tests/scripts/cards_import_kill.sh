#!/usr/bin/env bash
# A large vCard import killed at each write and each sync of the batch tool
# (strace injects SIGKILL at the Nth call of one kind, in any of its
# threads): the card store is written beside the append, and whatever the
# moment, the next command finds either none of the imported cards or all
# of them, each with the UID it came with and the properties kept for it in
# the card store, the cards there before keeping theirs, and the indexes in
# step with the table. Skipped without strace or where tracing is not
# allowed.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"

if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "skipped: strace cannot trace here"
  exit 0
fi

mkdir "$work/pristine"
"$PY" "$PROGRAM_DIR/make_table.py" "$work/pristine/VOSK.DBF" --cards 5
"$TOOL" -C "$work/pristine" export --format vcard "$work/old.vcf" >/dev/null 2>&1 ||
  fail "the card store of the card file not made"
grep '^UID:' "$work/old.vcf" | sort >"$work/old_uids"
[ "$(wc -l <"$work/old_uids")" = 5 ] || fail "the cards there before have no UIDs"

# More cards than the file holds: appended in a batch, the indexes built after.
for i in $(seq 30); do
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:kill-%02d\r\nFN:切断 %d\r\nN:切断;%d;;;\r\n' "$i" "$i" "$i"
  printf 'SORT-STRING:せつだん %d\r\nTEL;TYPE=WORK:03-1111-%04d\r\nEMAIL:person%d@localhost\r\nEND:VCARD\r\n' "$i" "$i" "$i"
done >"$work/in.vcf"
restore() { rm -rf "$work/cwd" && mkdir "$work/cwd" && cp "$work/pristine"/* "$work/cwd/"; }

# The card file as the next command finds it: "none" or "all" of the
# imported cards, or what is wrong.
outcome() {
  local out="$work/now.vcf" uids
  "$TOOL" -C "$work/cwd" export --format vcard "$out" >/dev/null 2>"$work/err" || { echo "export failed"; return; }
  "$TOOL" -C "$work/cwd" check >/dev/null 2>&1 || { echo "check failed"; return; }
  uids=$(grep -c '^UID:kill-' "$out" || true)
  if ! grep "^UID:" "$out" | grep -Fxf "$work/old_uids" | sort | cmp -s - "$work/old_uids"; then
    echo "the cards there before lost their UIDs"
  elif [ "$(grep -c '^BEGIN:VCARD' "$out")" = 5 ] && [ "$uids" = 0 ]; then
    echo none
  elif [ "$(grep -c '^BEGIN:VCARD' "$out")" = 35 ] && [ "$uids" = 30 ] &&
    [ "$(grep -c '^EMAIL:person[0-9]*@localhost' "$out")" = 30 ]; then
    echo all
  else
    echo "$(grep -c '^BEGIN:VCARD' "$out") cards, $uids imported UIDs, $(grep -c '^EMAIL' "$out") kept addresses"
  fi
}

restore
"$TOOL" -C "$work/cwd" import --format vcard "$work/in.vcf" >/dev/null 2>&1 || fail "the import without a kill"
[ "$(outcome)" = all ] || fail "the import without a kill: $(outcome)"

kills=0
for call in pwrite64 write fsync fdatasync; do
  for n in $(seq 200); do
    restore
    status=0
    # (leak checks do not work under a tracer)
    (ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace="$call" -e inject="$call":signal=KILL:when="$n" \
      "$TOOL" -C "$work/cwd" import --format vcard "$work/in.vcf"; exit $?) >/dev/null 2>&1 || status=$?
    [ "$status" = 137 ] || break
    kills=$((kills + 1))
    now=$(outcome)
    [ "$now" = none ] || [ "$now" = all ] || fail "killed at $call $n: $now"
  done
done
[ "$kills" -ge 20 ] || fail "only $kills kill points"
echo "killed at each of $kills writes and syncs"

finish
