#!/usr/bin/env bash
# Independent readers agree with the table engine, both ways:
#  1. a card table created and filled by the engine is read by Perl XBase,
#     python3-dbfread and dbview: same field names (Shift-JIS, decoded as
#     CP932 by dbfread), types, lengths, record count and texts as cards.tsv;
#  2. a card table written by Perl XBase (blank-padded fields) opens in the
#     engine, every record reads back, tbl_get_field gives the texts without
#     trailing blanks, and every field of the 513-byte image copies out with
#     its NUL inside the field;
#  3. the same both ways for a table of numbers, dates and logicals
#     (mixed.tsv), written by the engine field by field.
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
        echo "FAIL: engine side of $1"
        exit 1
    }
}

engine_dump() {  # engine_dump TABLE OUT: the engine's dump, in UTF-8
    ORNEKA_PEER_TABLE="$1" ORNEKA_PEER_OUT="$work/raw.txt" engine DumpTable
    iconv -f CP932 -t UTF-8 "$work/raw.txt" >"$2"
}

same() {  # same WHAT EXPECTED ACTUAL
    if ! diff -u "$2" "$3" >"$work/diff"; then
        head -n 40 "$work/diff"
        echo "FAIL: $1"
        exit 1
    fi
    echo "ok: $1"
}

check_table() {  # check_table NAME TSV: both directions for one table
    local name=$1 tsv=$2 t="$work/$1"
    "$python" "$peers/expected.py" "$tsv" >"$t.expected"
    "$python" "$peers/expected.py" "$tsv" --fold-names >"$t.folded"

    "$python" "$peers/dump_dbfread.py" "$t.engine.dbf" >"$t.dbfread"
    same "dbfread reads the engine's $name table" "$t.expected" "$t.dbfread"
    "$python" "$peers/dump_dbview.py" "$t.engine.dbf" >"$t.dbview"
    same "dbview reads the engine's $name table" "$t.expected" "$t.dbview"
    perl "$peers/dump_xbase.pl" "$t.engine.dbf" >"$t.xbase"
    same "Perl XBase reads the engine's $name table" "$t.folded" "$t.xbase"
    engine_dump "$t.engine.dbf" "$t.self"
    same "the engine reads its own $name table" "$t.expected" "$t.self"

    perl "$peers/write_xbase.pl" "$tsv" "$t.perl.dbf"
    perl "$peers/dump_xbase.pl" "$t.perl.dbf" >"$t.perl_self"
    same "Perl XBase reads its own $name table" "$t.folded" "$t.perl_self"
    engine_dump "$t.perl.dbf" "$t.foreign"
    same "the engine reads Perl XBase's $name table" "$t.folded" "$t.foreign"
}

ORNEKA_PEER_CARDS="$peers/cards.tsv" ORNEKA_PEER_TABLE="$work/card.engine.dbf" engine WriteCards
records=$(($(grep -c . "$peers/cards.tsv") - 1))
size=$(stat -c %s "$work/card.engine.dbf")
[ "$size" -eq $((737 + records * 514 + 1)) ] || { echo "FAIL: engine card table is $size bytes"; exit 1; }
check_table card "$peers/cards.tsv"

ORNEKA_PEER_SOURCE="$peers/mixed.tsv" ORNEKA_PEER_TABLE="$work/mixed.engine.dbf" engine WriteTable
check_table mixed "$peers/mixed.tsv"
echo "peer_dbf: all agree"
