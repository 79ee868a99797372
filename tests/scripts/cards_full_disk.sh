#!/usr/bin/env bash
# Every import of the batch tool on a real full disk (a small tmpfs mounted
# in the test's own folder; skipped where mounting is not allowed), at every
# step of free space from "nothing fits" to "everything fits": exchange,
# CSV and vCard imports card by card, and a large import appended in a
# batch. Each run is all or nothing with a true status: 0 and every card
# in, or 1, saying that nothing was imported, and the card file as it was,
# byte for byte (the header's date aside). The next start then finds
# indexes that agree with the table.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"
LINES="$ORNEKA_SRC/tests/scripts/exchange/make_lines.py"

disk="$work/disk"
mkdir "$disk" "$work/pristine"
if ! mount -t tmpfs -o size=512k tmpfs "$disk" 2>/dev/null; then
  echo "skipped: a small file system cannot be mounted here"
  exit 0
fi
trap 'umount "$disk" 2>/dev/null; rm -rf "$work"' EXIT

"$PY" "$PROGRAM_DIR/make_table.py" "$work/pristine/VOSK.DBF" --cards 40
"$TOOL" -C "$work/pristine" list >/dev/null 2>&1 || fail "indexes of the card file not built"
CARDS=30 "$PY" "$LINES" many "$work/thirty.txt"
CARDS=60 "$PY" "$LINES" many "$work/sixty.txt"
mkdir "$work/convert"
"$PY" "$PROGRAM_DIR/make_table.py" "$work/convert/VOSK.DBF" --cards 0
"$TOOL" -C "$work/convert" import "$work/thirty.txt" >/dev/null || fail "the cards cannot be imported"
"$TOOL" -C "$work/convert" export --format csv "$work/thirty.csv" >/dev/null
"$TOOL" -C "$work/convert" export --format vcard "$work/thirty.vcf" >/dev/null

header_len=$(od -An -tu2 -j8 -N2 "$work/pristine/VOSK.DBF" | tr -d ' ')
count_of() { od -An -tu4 -j4 -N4 "$disk/VOSK.DBF" | tr -d ' '; }
# The table without the date bytes of its header; unmarked: without the
# change mark either, which a failed import leaves for the next start.
undated() { cat <(head -c 1 "$1") <(tail -c +5 "$1"); }
unmarked() { cat <(head -c 1 "$1") <(head -c 14 "$1" | tail -c +5) <(tail -c +16 "$1"); }

runs=0 cut_back=0
# import NAME CARDS ARGS...: the import at every step of free space.
import_at_each_step() {
  local name=$1 cards=$2
  shift 2
  local free=0 done=0
  while [ "$done" = 0 ]; do
    rm -rf "${disk:?}"/* && cp "$work/pristine"/* "$disk/"
    dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
    size=$(stat -c %s "$disk/filler")
    [ "$size" -ge $((free * 4096)) ] || { fail "$name: the disk is too small for the import"; return; }
    truncate -s $((size - free * 4096)) "$disk/filler"
    status=0
    "$TOOL" -C "$disk" import "$@" >"$work/out" 2>"$work/err" || status=$?
    runs=$((runs + 1))
    local at="$name with $free pages free" count imported=$status
    count=$(count_of)
    if [ "$status" = 0 ]; then
      [ "$count" = $((40 + cards)) ] || fail "$at: status 0 but $count cards"
      done=1
    else
      [ "$status" = 1 ] || fail "$at: status $status"
      [ "$count" = 40 ] || fail "$at: status 1 but $count cards"
      grep -qE "nothing imported, the card file is as it was|the card file is unchanged" "$work/err" ||
        fail "$at: $(cat "$work/err")"
      ! grep -qF "nothing imported" "$work/err" || cut_back=$((cut_back + 1))
      cmp -s <(unmarked "$work/pristine/VOSK.DBF") <(unmarked "$disk/VOSK.DBF") ||
        fail "$at: the card file is not as it was"
    fi
    rm "$disk/filler"
    status=0
    "$TOOL" -C "$disk" list >/dev/null 2>"$work/err" || status=$?
    expect_status 0 "$at: the next start"
    [ "$imported" != 1 ] || cmp -s <(undated "$work/pristine/VOSK.DBF") <(undated "$disk/VOSK.DBF") ||
      fail "$at: after the next start the card file is not as it was"
    "$TOOL" -C "$disk" check >"$work/out" 2>&1 || fail "$at: $(cat "$work/out")"
    free=$((free + 1))
  done
  echo "$name: all or nothing at each of $free steps of free space"
}

import_at_each_step exchange 30 "$work/thirty.txt"
import_at_each_step csv 30 --format csv "$work/thirty.csv"
import_at_each_step vcard 30 --format vcard "$work/thirty.vcf"
import_at_each_step "a batch" 60 "$work/sixty.txt"
echo "runs on the full disk: $runs, of them $cut_back with the card file cut back after a failed write"
[ "$cut_back" -gt 0 ] || fail "no import failed while writing the card file"

finish
