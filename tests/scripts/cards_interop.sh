#!/usr/bin/env bash
# The batch tool with other address books: init; vCards of a phone and of a
# CardDAV server in, out again with their UIDs, every property that came in
# back out (checked by python3-vobject); each card of the export PUT to a
# Radicale started on 127.0.0.1; a vdir export read by khard and imported
# again without doubling cards; the UID and kept properties following a
# card edited in the program, and every UID a table written anew by other
# xBase software; a damaged store set aside; --where any and
# number digits; readings guessed and --no-readings.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"
FIXTURES="$ORNEKA_SRC/tests/scripts/exchange"
INTEROP="$FIXTURES/interop"

# tool DIR ARGS...: runs the tool on the card folder $work/DIR; $status,
# $work/out, $work/err.
tool() {
  local dir=$1
  shift
  status=0
  "$TOOL" -C "$work/$dir" "$@" >"$work/out" 2>"$work/err" || status=$?
}
expect_err() { grep -qF -- "$1" "$work/err" || { fail "$2: '$1' not on standard error"; cat "$work/err"; }; }
expect_out() { grep -qF -- "$1" "$work/out" || { fail "$2: '$1' not on standard output"; cat "$work/out"; }; }
# uids FILE: the UIDs of a vCard file, sorted.
uids() { tr -d '\r' <"$1" | sed -n 's/^UID://p' | sort; }

# --- init: an empty card file with its four indexes; never over one.
mkdir "$work/a"
tool a init
expect_status 0 "init"
for f in VOSK.DBF VOSK_NAM.NDX VOSK_TEL.NDX VOSK_CO.NDX VOSK_ADR.NDX; do
  [ -s "$work/a/$f" ] || fail "init: no $f"
done
tool a check
expect_status 0 "check after init"
expect_out "VOSK.DBF and its four indexes agree: 0 records" "init: empty"
tool a init
expect_status 1 "init over a card file"
expect_err "there is a card file here already" "init refusal"

# --- vCards in, and out with a UID each: the ones they came with kept.
for f in phone30 server40; do
  tool a import --format vcard "$INTEROP/$f.vcf"
  expect_status 0 "import $f"
done
[ -s "$work/a/VOSK.STORE" ] || fail "no card store beside the card file"
tool a export --format vcard "$work/all.vcf"
expect_status 0 "vCard export"
[ "$(grep -c '^BEGIN:VCARD' "$work/all.vcf")" = 3 ] || fail "export: not 3 cards"
[ "$(uids "$work/all.vcf" | wc -l)" = 3 ] || fail "export: not every card has a UID"
for uid in 5C1E2A3B-0001-4ABC-9DEF-000000000001 5C1E2A3B-0001-4ABC-9DEF-000000000002 \
    urn:uuid:0b7c3f7e-1d4a-4f0e-9b1a-2c3d4e5f6a7b; do
  uids "$work/all.vcf" | grep -qxF "$uid" || fail "UID $uid not kept"
done
tool a export --format vcard "$work/again.vcf"
cmp -s "$work/all.vcf" "$work/again.vcf" || fail "a second export differs (UIDs not stable)"
"$PY" "$FIXTURES/vcards_back.py" "$work/all.vcf" "$INTEROP/phone30.vcf" "$INTEROP/server40.vcf" >"$work/back.txt" ||
  { fail "properties that came in are not back out"; cat "$work/back.txt"; }
awk '{ if (length($0) > 76) bad = 1 } END { exit bad }' "$work/all.vcf" || fail "vCard lines not folded"

# The exporters' fixtures of the import tests too: every property back. Not
# among them: keitai21 and agent21, which vobject cannot read (unindented
# base64, a nested AGENT), and outlook21, of which it cuts a 2.1
# quoted-printable LABEL at its first comma.
mkdir "$work/fixtures"
tool fixtures init
readable="iphone30 android21 android30 carddav40 utf16 phone21 book30 book40"
for f in $readable keitai21 outlook21 agent21; do
  tool fixtures import --format vcard "$FIXTURES/$f.vcf"
  expect_status 0 "import $f"
done
tool fixtures export --format vcard "$work/fixtures.vcf"
"$PY" "$FIXTURES/vcards_back.py" "$work/fixtures.vcf" $(for f in $readable; do echo "$FIXTURES/$f.vcf"; done) \
  >"$work/back.txt" || { fail "the exporters' fixtures: properties not back out"; cat "$work/back.txt"; }

# --- Radicale takes every card of the export (a PUT each).
port=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(HOME="$work/home" exec radicale --config "" --server-hosts "127.0.0.1:$port" \
   --storage-filesystem-folder "$work/radicale" --auth-type none --rights-type authenticated \
   --logging-level warning >"$work/radicale.log" 2>&1) &
radicale=$!
url="http://127.0.0.1:$port/user/book"
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
code=$(curl -s -o /dev/null -w '%{http_code}' -u user:x -X MKCOL -H 'Content-Type: application/xml' --data \
  '<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>' \
  "$url/")
[ "$code" = 201 ] || fail "Radicale: the address book was not made ($code)"
"$PY" - "$work/all.vcf" "$work/put" <<'PY'
import sys
cards = open(sys.argv[1], "rb").read().split(b"BEGIN:VCARD\r\n")[1:]
for n, card in enumerate(cards):
    open("%s%d.vcf" % (sys.argv[2], n), "wb").write(b"BEGIN:VCARD\r\n" + card)
PY
for f in "$work"/put*.vcf; do
  code=$(curl -s -o "$work/put.out" -w '%{http_code}' -u user:x -X PUT -H 'Content-Type: text/vcard' \
    --data-binary "@$f" "$url/$(basename "$f")")
  [ "$code" = 201 ] || { fail "Radicale refused $(basename "$f") ($code)"; cat "$work/put.out" "$work/radicale.log"; }
done
kill "$radicale"; wait "$radicale" 2>/dev/null || true

# --- A vdir: one UID.vcf a card, the UID made safe for a file name; khard
# lists every card; imported into another folder, and again without doubling.
tool a export --format vdir "$work/vdir"
expect_status 0 "vdir export"
[ "$(ls "$work/vdir" | wc -l)" = 3 ] || fail "vdir: not 3 files"
[ -f "$work/vdir/urn%3Auuid%3A0b7c3f7e-1d4a-4f0e-9b1a-2c3d4e5f6a7b.vcf" ] || { fail "vdir file names"; ls "$work/vdir"; }
printf '[addressbooks]\n[[cards]]\npath = %s\n[general]\ndefault_action = list\n' "$work/vdir" >"$work/khard.conf"
HOME="$work/home" khard -c "$work/khard.conf" list -p >"$work/khard.txt" 2>"$work/khard.err" || fail "khard list"
[ "$(cut -f 1 "$work/khard.txt" | sort)" = "$(uids "$work/all.vcf")" ] ||
  { fail "khard does not list every card by its UID"; cat "$work/khard.txt" "$work/khard.err"; }
mkdir "$work/b"
tool b init
tool b import --format vdir "$work/vdir"
expect_status 0 "vdir import"
expect_out "3 cards imported" "vdir import count"
tool b import --format vdir "$work/vdir"
expect_status 0 "vdir imported again"
expect_out "0 cards imported" "vdir again: nothing doubled"
expect_err "is a card here already: skipped" "vdir again: skips said"
tool b export --format vcard "$work/b.vcf"
[ "$(uids "$work/b.vcf")" = "$(uids "$work/all.vcf")" ] || fail "vdir import: other UIDs"
"$PY" "$FIXTURES/vcards_back.py" "$work/b.vcf" "$INTEROP/phone30.vcf" "$INTEROP/server40.vcf" >"$work/back.txt" ||
  { fail "vdir round trip: properties lost"; cat "$work/back.txt"; }

# --- A vdir exported again: a card no longer in the card file loses its
# file (one the earlier export wrote, or named after a removed card's UID),
# files that are not ours stay, and unchanged cards' files are not
# written again.
rm -rf "$work/v" && cp -r "$work/a" "$work/v"
tool v export --format vdir "$work/vd"
expect_status 0 "vdir export before"
gone="$work/vd/5C1E2A3B-0001-4ABC-9DEF-000000000002.vcf"
[ -f "$gone" ] || fail "vdir: no file of the card to remove"
echo "mine" >"$work/vd/notes.txt"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:other\r\nFN:Other\r\nEND:VCARD\r\n' >"$work/vd/other.vcf"
inodes() { for f in "$work"/vd/*.vcf; do [ "$f" = "$gone" ] || echo "$(basename "$f") $(stat -c %i "$f")"; done; }
before=$(inodes)
perl "$ORNEKA_SRC/tests/scripts/cards/dbf.pl" dump "$work/v/VOSK.DBF" | tail -n +2 | grep -v Smith >"$work/v.txt"
perl "$ORNEKA_SRC/tests/scripts/cards/dbf.pl" write "$work/v/VOSK.DBF" <"$work/v.txt"
tool v export --format vdir "$work/vd"
expect_status 0 "vdir export after a removal"
expect_out "1 files of cards no longer in the card file removed" "vdir: removal said"
[ ! -e "$gone" ] || fail "vdir: the removed card's file stayed"
[ -f "$work/vd/notes.txt" ] && [ -f "$work/vd/other.vcf" ] || fail "vdir: a file not ours was removed"
[ "$(inodes)" = "$before" ] || { fail "vdir: unchanged cards' files written again"; echo "$before"; inodes; }
# Without the earlier export's list, a removed card's UID names the file.
cp "$work/again.vcf" "$gone" && rm "$work/vd/.orneka-cards-export"
tool v export --format vdir "$work/vd"
[ ! -e "$gone" ] && [ -f "$work/vd/other.vcf" ] || fail "vdir: a removed card's file by its UID"
[ "$(ls "$work/vd" | wc -l)" = 4 ] || { fail "vdir: not the two cards and two files of others"; ls -a "$work/vd"; }

# --- A folder another user may only read: the store's UIDs all the same.
chmod 755 "$work" && chmod -R a+rX,go-w "$work/a"
if [ "$(id -u)" = 0 ]; then
  as_reader=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  as_reader=()
  chmod a-w "$work/a"
fi
status=0
"${as_reader[@]}" "$TOOL" -C "$work/a" export --format vcard - >"$work/out" 2>"$work/err" || status=$?
expect_status 0 "vCard export from a read-only folder"
expect_err "the card store cannot be written here" "read-only store said"
[ "$(uids "$work/out")" = "$(uids "$work/all.vcf")" ] || fail "read-only folder: other UIDs"
chmod u+w "$work/a"

# --- A card edited in the program keeps its UID and what the store keeps;
# the edited field wins over the line it came in as.
jane=5C1E2A3B-0001-4ABC-9DEF-000000000002
rm -rf "$work/cwd" && cp -r "$work/a" "$work/cwd"
# Name order: 佐藤 (ｻﾄｳ), 山田 (ﾔﾏﾀﾞ), then Jane Smith, whose reading was
# not guessed (Latin letters) and sorts first.
run_orneka "key RETURN
key F1
key F2
key DOWN 11
key HOME
text 03-9999-0000
key RETURN
key F9
key F10
key F10
key RETURN"
expect_status 0 "the program's edit"
rm -rf "$work/c" && cp -r "$work/cwd" "$work/c"
tool c export --format vcard "$work/edited.vcf"
expect_status 0 "export after the edit"
"$PY" - "$work/edited.vcf" "$jane" <<'PY' || fail "the edited card lost its UID or its kept properties"
import sys, vobject
cards = {c.uid.value: c for c in vobject.readComponents(open(sys.argv[1], encoding="utf-8").read())}
jane = cards[sys.argv[2]]
tels = [t.value for t in jane.contents["tel"]]
assert "03-9999-0000" in tels, tels
assert jane.n.value.family == "Smith" and jane.n.value.given == "Jane", jane.n.value
assert "Makuhari" in jane.note.value, jane.note.value
PY

# --- Other xBase software writes the table anew (fields padded with blanks)
# with a number changed: every card keeps its UID, the number its types.
perl "$ORNEKA_SRC/tests/scripts/cards/dbf.pl" dump "$work/c/VOSK.DBF" | tail -n +2 |
  sed 's/090-1234-5678/090-1234-0000/' >"$work/peer.txt"
perl "$ORNEKA_SRC/tests/scripts/cards/dbf.pl" write "$work/c/VOSK.DBF" <"$work/peer.txt"
tool c export --format vcard "$work/peer.vcf"
expect_status 0 "export after a peer's rewrite"
[ "$(uids "$work/peer.vcf")" = "$(uids "$work/all.vcf")" ] || fail "a peer's rewrite lost the UIDs"
grep -qi '^TEL;.*cell.*:090-1234-0000' "$work/peer.vcf" || fail "the changed number lost its types"

# --- An export of a card file unchanged since the last one takes that
# one's matching; a change in place by another program that keeps the
# file's size and time (a write in the same clock tick) is still seen.
tool c export --format vcard "$work/again1.vcf"
tool c export --format vcard "$work/again2.vcf"
cmp -s "$work/again1.vcf" "$work/again2.vcf" || fail "two exports of an unchanged card file differ"
"$PY" - "$work/c/VOSK.DBF" <<'PY'
import os, sys
path = sys.argv[1]
st = os.stat(path)
data = open(path, "rb").read()
assert data.count(b"090-1234-0000") == 1
with open(path, "r+b") as f:
    f.seek(data.index(b"090-1234-0000"))
    f.write(b"090-1234-9999")
os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
PY
tool c export --format vcard "$work/again3.vcf"
grep -qi '^TEL;.*cell.*:090-1234-9999' "$work/again3.vcf" || fail "a change in place with the time kept not seen"
[ "$(uids "$work/again3.vcf")" = "$(uids "$work/all.vcf")" ] || fail "a change in place lost the UIDs"

# --- A store that cannot be read is moved aside and made anew (new UIDs).
echo "not a database" >"$work/c/VOSK.STORE"
tool c export --format vcard "$work/fresh.vcf"
expect_status 0 "export with a damaged store"
expect_err "it was moved to VOSK.STORE.damaged-1 and made anew" "damaged store reported"
[ -f "$work/c/VOSK.STORE.damaged-1" ] || fail "damaged store not kept"
[ "$(uids "$work/fresh.vcf" | wc -l)" = 3 ] || fail "new store: not a UID each"

# --- --where: any field, and numbers by their digits alone.
tool a export --format csv --where any=芝公園 -
[ "$(wc -l <"$work/out")" = 2 ] && grep -q '^株式会社例,' "$work/out" || fail "--where any=芝公園"
tool a list --where pager=0901234
expect_out "1 cards" "--where pager=0901234"
tool a list --where tel=0312345678
expect_out "1 cards" "--where tel by digits"
tool a list --where tel=03-12345
expect_out "1 cards" "--where tel with hyphens at other places"
tool a list --where any=5678
expect_out "1 cards" "--where any on a number"
tool a list --where name=0312
expect_out "0 cards" "--where on a text field stays a substring"
tool a list --where nofield=1
expect_status 2 "--where on no field"

# --- Readings: guessed for a name without one (reported), not with
# --no-readings; a Latin name gets none.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:鈴木一郎\r\nN:鈴木;一郎;;;\r\nEND:VCARD\r\n' >"$work/noread.vcf"
mkdir "$work/r" && tool r init
tool r import --format vcard "$work/noread.vcf"
expect_err 'card 1: ふりがな: "ｽｽﾞｷ ｲﾁﾛｳ" guessed from 氏名 "鈴木一郎"' "reading guessed"
tool r import --format vcard --no-readings "$work/noread.vcf"
[ ! -s "$work/err" ] || { fail "--no-readings still reports"; cat "$work/err"; }
tool r export --format csv -
grep -q ',鈴木一郎,ｽｽﾞｷ ｲﾁﾛｳ,' "$work/out" && grep -q ',鈴木一郎,,' "$work/out" ||
  { fail "readings in the card file"; cat "$work/out"; }

finish
