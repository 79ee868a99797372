#!/usr/bin/env bash
# Independent readers agree with the table engine, both ways:
#  1. a card table created and filled by the engine is read by Perl XBase,
#     python3-dbfread and dbview: same field names (Shift-JIS, decoded as
#     CP932 by dbfread), types, lengths, record count and texts as cards.tsv;
#  2. a card table written by Perl XBase (blank-padded fields) opens in the
#     engine, every record reads back, tbl_get_field gives the texts without
#     trailing blanks, and every field of the 513-byte image copies out with
#     its NUL inside the field.
# Perl XBase turns every byte a-z of a field name into A-Z, Shift-JIS trail
# bytes included, so its names are compared in that folded form.
set -euo pipefail
build=${ORNEKA_BUILD:?}
src=${ORNEKA_SRC:?}
peers="$src/tests/scripts/peers"
engine_tests="$build/tests/engine_tests"
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

engine() {  # engine TEST-NAME: one of the disabled peer tests
    "$engine_tests" --gtest_also_run_disabled_tests --gtest_filter="DbfPeer.DISABLED_$1" >"$work/gtest.log" 2>&1 || {
        cat "$work/gtest.log"
        echo "engine side failed: $1"
        exit 1
    }
}

same() {  # same WHAT EXPECTED ACTUAL
    if ! diff -u "$2" "$3" >"$work/diff"; then
        head -n 40 "$work/diff"
        echo "FAIL: $1"
        exit 1
    fi
    echo "ok: $1"
}

"$python" "$peers/cards_expected.py" "$peers/cards.tsv" >"$work/expected.txt"
"$python" "$peers/cards_expected.py" "$peers/cards.tsv" --fold-names >"$work/expected_folded.txt"

# 1. Written by the engine, read by the peers.
ORNEKA_PEER_CARDS="$peers/cards.tsv" ORNEKA_PEER_TABLE="$work/engine.dbf" engine WriteCards
[ "$(stat -c %s "$work/engine.dbf")" -eq $((737 + 3 * 514 + 1)) ] || { echo "FAIL: engine table size"; exit 1; }
"$python" "$peers/dump_dbfread.py" "$work/engine.dbf" >"$work/dbfread.txt"
same "dbfread reads the engine's card table" "$work/expected.txt" "$work/dbfread.txt"
"$python" "$peers/dump_dbview.py" "$work/engine.dbf" >"$work/dbview.txt"
same "dbview reads the engine's card table" "$work/expected.txt" "$work/dbview.txt"
perl "$peers/dump_xbase.pl" "$work/engine.dbf" >"$work/xbase.txt"
same "Perl XBase reads the engine's card table" "$work/expected_folded.txt" "$work/xbase.txt"

# 2. Written by Perl XBase, read by the engine.
perl "$peers/write_xbase.pl" "$peers/cards.tsv" "$work/perl.dbf"
perl "$peers/dump_xbase.pl" "$work/perl.dbf" >"$work/perl_self.txt"
same "Perl XBase reads its own card table" "$work/expected_folded.txt" "$work/perl_self.txt"
ORNEKA_PEER_TABLE="$work/perl.dbf" ORNEKA_PEER_OUT="$work/engine_raw.txt" engine DumpTable
iconv -f CP932 -t UTF-8 "$work/engine_raw.txt" >"$work/engine_read.txt"
same "the engine reads Perl XBase's card table" "$work/expected_folded.txt" "$work/engine_read.txt"
# The engine also reads back its own file as the peers do.
ORNEKA_PEER_TABLE="$work/engine.dbf" ORNEKA_PEER_OUT="$work/engine_raw.txt" engine DumpTable
iconv -f CP932 -t UTF-8 "$work/engine_raw.txt" >"$work/engine_self.txt"
same "the engine reads its own card table" "$work/expected.txt" "$work/engine_self.txt"
echo "peer_dbf: all agree"
