#!/usr/bin/env bash
# Indexes that cannot be trusted are built again from the table at start,
# without a question: one built on another key, one cut short, one of
# zeros, one whose page points back to itself, ones that lag behind the
# table's record count, and every one after an unclean end
# (the table's change mark). The rebuilt file equals a fresh build.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
NDXCHECK="$ORNEKA_BUILD/ndxcheck"

banner='ORNEKA Version 02.03\n\n'
quit="key F10
key RETURN"
indexes="VOSK_NAM.NDX VOSK_TEL.NDX VOSK_CO.NDX VOSK_ADR.NDX"
check_indexes() {
  for index in $indexes; do
    (cd "$work/cwd" && "$NDXCHECK" "$index" VOSK.DBF >/dev/null) || fail "$1: $index disagrees with the table"
  done
}
mark_byte() { od -An -tu1 -j14 -N1 "$work/cwd/VOSK.DBF" | tr -d ' '; }
set_mark() { printf '\001' | dd of="$work/cwd/VOSK.DBF" bs=1 seek=14 conv=notrunc status=none; }
# start_clean WHAT: runs the program to its main menu and out again.
start_clean() {
  run_orneka "$quit"
  expect_status 0 "$1"
  expect_stdout "$banner" "$1"
  check_indexes "$1"
  [ "$(mark_byte)" = 0 ] || fail "$1: the change mark was left set"
}

"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 40
start_clean "first build"
mkdir "$work/first"
for index in $indexes; do cp "$work/cwd/$index" "$work/first/"; done
same_as_first() {
  cmp -s "$work/first/$1" "$work/cwd/$1" || fail "$2: $1 differs from a fresh build"
}

# Built on another key: the telephone index in the name index's place (the
# same number of keys, so only its key shows it).
cp "$work/cwd/VOSK_TEL.NDX" "$work/cwd/VOSK_NAM.NDX"
start_clean "index on another key"
same_as_first VOSK_NAM.NDX "index on another key"

# Cut short in the middle of its pages: rebuilt, not the read error end.
truncate -s 1536 "$work/cwd/VOSK_CO.NDX"
start_clean "index cut short"
same_as_first VOSK_CO.NDX "index cut short"

# A header page of nothing but zeros.
head -c 4096 /dev/zero >"$work/cwd/VOSK_ADR.NDX"
start_clean "index of zeros"
same_as_first VOSK_ADR.NDX "index of zeros"

# A page that points back to itself (the root's first child is the root).
"$PY" - "$work/cwd/VOSK_TEL.NDX" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
root = int.from_bytes(data[0:4], "little")
data[root * 512 + 4:root * 512 + 8] = root.to_bytes(4, "little")
open(sys.argv[1], "wb").write(data)
PY
start_clean "page pointing to itself"
same_as_first VOSK_TEL.NDX "page pointing to itself"

# The table holds more records than the indexes: all four are rebuilt.
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cwd/VOSK.DBF" --cards 45
start_clean "table grown"

# A record's reading changed behind the index's back, the count unchanged:
# the change mark of an unclean end makes the start rebuild even so.
"$PY" - "$work/cwd/VOSK.DBF" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
header_len = int.from_bytes(data[8:10], "little")
record_len = int.from_bytes(data[10:12], "little")
reading_at = 1 + 41 + 41 + 6 + 11 + 21 + 19 + 21  # the reading field of a record
at = header_len + 4 * record_len + reading_at
data[at:at + 31] = "んんん".encode("cp932").ljust(31, b"\0")
open(sys.argv[1], "wb").write(data)
PY
(cd "$work/cwd" && "$NDXCHECK" VOSK_NAM.NDX VOSK.DBF >/dev/null) && fail "the changed record left the index sound"
set_mark
start_clean "unclean end"

finish
