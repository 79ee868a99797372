#!/usr/bin/env bash
# orneka-cards sync against a real CardDAV server (Radicale on 127.0.0.1,
# started here, its storage in the test's folder): first sync up, first sync
# down into an empty card folder, edits, removals and additions both ways, a
# conflict and its log, the safety stops and --dry-run, --force, a sync
# killed and run again (no card twice), the server stopped before and in the
# middle of a sync, a 503, a certificate no one trusts, a refused login, the
# password's sources (a private file, ~/.netrc), rufeli.cfg's [CARDDAV]
# section, --book, the kept properties uploaded, and the desktop launcher's
# syncs around the program.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"
source "$ORNEKA_SRC/tests/scripts/sync/radicale.sh"
TOOL="$ORNEKA_BUILD/orneka-cards"
EDIT="$ORNEKA_SRC/tests/scripts/sync/dbf_edit.py"
F_POSITION=4
F_REMARKS=21

radicale_start "$work/server"
proxy_pid=
trap 'radicale_stop; [ -z "$proxy_pid" ] || kill "$proxy_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
LOGIN=(--user alice --password-file "$work/server/pw")

new_dir() { rm -rf "$work/$1" && mkdir "$work/$1" && "$PY" "$PROGRAM_DIR/make_table.py" "$work/$1/VOSK.DBF"; }
# card NAME TEL POSITION: one exchange line.
card() {
  local f=() i
  for i in $(seq 0 21); do f[$i]=""; done
  f[0]="Orneka KK"; f[4]=$3; f[6]=$1; f[11]=$2
  local IFS=,
  printf '"%s"\r\n' "$(printf '%s","' "${f[@]}" | sed 's/","$//')"
}
tool() {
  local dir=$1
  shift
  status=0
  env -i PATH=/usr/bin:/bin HOME="$work/home" ASAN_OPTIONS="${ASAN_OPTIONS:-}" ${CFG:+RUFELI_CFG=$CFG} \
    "$TOOL" -C "$work/$dir" "$@" >"$work/out" 2>"$work/err" || status=$?
}
sync_dir() {
  local dir=$1
  shift
  tool "$dir" sync --url "$RADICALE_URL" "${LOGIN[@]}" "$@"
}
expect_err() { grep -qF -- "$1" "$work/err" || { fail "$2: '$1' not on standard error"; cat "$work/err"; }; }
cards_of() { tool "$1" export; sort "$work/out"; }
recno_of() { tool "$1" list; awk -v name="$2" '$2 == name { print $1 }' "$work/out"; }
same_cards() { diff <(cards_of "$1") <(cards_of "$2") >"$work/diff" || { fail "$3: the two folders differ"; cat "$work/diff"; }; }
on_server() { ls "$work/server/storage/collection-root/alice/book" | grep -c '\.vcf$' || true; }
# server_edit UID SED: changes the server's copy of a card as another client would.
server_edit() {
  local url="${RADICALE_BOOK}$1.vcf"
  curl -s -u alice:secret "$url" | sed "$2" >"$work/card.vcf"
  curl -s -o /dev/null -u alice:secret -X PUT -H 'Content-Type: text/vcard' --data-binary @"$work/card.vcf" "$url"
}
uid_of() { grep -l "FN:$1" "$work/server/storage/collection-root/alice/book/"*.vcf | head -1 | xargs basename | sed 's/\.vcf$//'; }
# proxy MODE ARGS...: tests/scripts/sync/proxy.py in front of Radicale, its
# port in $proxy_port and its pid in $proxy_pid.
proxy() {
  rm -f "$work/proxy_port"
  "$PY" "$ORNEKA_SRC/tests/scripts/sync/proxy.py" "$RADICALE_URL" "$@" >"$work/proxy_port" &
  proxy_pid=$!
  for i in $(seq 100); do [ -s "$work/proxy_port" ] && break; sleep 0.05; done
  proxy_port=$(cat "$work/proxy_port")
}

# --- First sync up: four cards reach the server; a second sync changes nothing.
{ card Aoki 03-1111 Boss; card Baba 03-2222 Staff; card Chiba 03-3333 Staff; card Doi 03-4444 Staff; } >"$work/four.txt"
new_dir a
tool a import "$work/four.txt"
sync_dir a
expect_status 0 "first sync up"
[ "$(on_server)" = 4 ] || fail "first sync up: $(on_server) cards on the server"
sync_dir a
expect_status 0 "second sync"
grep -q ": 0 uploaded, 0 removed there; 0 added, 0 changed, 0 removed here" "$work/out" || fail "second sync did something: $(cat "$work/out")"

# --- What the fields cannot hold (a CSV's mail addresses, kept in the card
# store) goes to the server with the card; --book picks the book by its
# path's last segment; --dry-run changes nothing.
new_dir m
tool m import --format csv "$ORNEKA_SRC/tests/scripts/exchange/csv/thunderbird.csv"
sync_dir m --book other
expect_status 1 "no such book"
expect_err "no address book named other" "no such book"
curl -s -o /dev/null -u alice:secret -X MKCOL "${RADICALE_URL}alice/other/" -H 'Content-Type: application/xml' \
  --data '<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>'
sync_dir m --book other --dry-run
grep -q "would upload: 中村 健" "$work/out" || fail "dry run of an upload: $(cat "$work/out")"
[ -z "$(ls "$work/server/storage/collection-root/alice/other")" ] || fail "dry run: the server changed"
sync_dir m --book other
expect_status 0 "sync to a book by name"
grep -q "^EMAIL.*:ken@example.jp" "$work/server/storage/collection-root/alice/other/"*.vcf ||
  fail "the kept mail address did not reach the server"
# A property with no field edited on the server (the mail address, a web
# page added) reaches the store: the export shows it, and an edit here
# later does not send the old value back.
ken=$(grep -l "ken@example.jp" "$work/server/storage/collection-root/alice/other/"*.vcf | xargs basename)
curl -s -u alice:secret "${RADICALE_URL}alice/other/$ken" |
  sed 's/ken@example.jp/ken@new.example.jp/; s/^END:VCARD/URL:http:\/\/127.0.0.1\/ken\r\nEND:VCARD/' >"$work/card.vcf"
curl -s -o /dev/null -u alice:secret -X PUT -H 'Content-Type: text/vcard' --data-binary @"$work/card.vcf" \
  "${RADICALE_URL}alice/other/$ken"
sync_dir m --book other
expect_status 0 "a kept property edited on the server"
tool m export --format vcard
grep -q "ken@new.example.jp" "$work/out" && grep -q "^URL.*127.0.0.1/ken" "$work/out" ||
  fail "the server's edit of a kept property is not in the export: $(grep -i "ken@\|^URL" "$work/out")"
grep -q "ken@example.jp" "$work/out" && fail "the export still holds the old mail address"
tool m list --where name=中村
rec=$(awk '$1 ~ /^[0-9]+$/ { print $1; exit }' "$work/out")
"$PY" "$EDIT" "$work/m/VOSK.DBF" set "$rec" $F_REMARKS "edited after"
sync_dir m --book other
expect_status 0 "an edit after the server's"
grep -q "edited after" "$work/server/storage/collection-root/alice/other/$ken" ||
  fail "the card file's edit did not reach the server"
grep -q "ken@new.example.jp" "$work/server/storage/collection-root/alice/other/$ken" &&
  grep -q "^URL.*127.0.0.1/ken" "$work/server/storage/collection-root/alice/other/$ken" ||
  fail "the sync sent the old mail address back: $(grep -i "^EMAIL\|^URL" "$work/server/storage/collection-root/alice/other/$ken")"
# Met on both sides with no version known to both (the store's records of
# the server gone): the card file's kept lines the server lacks stay.
cp -r "$work/m" "$work/m2"
sqlite3 "$work/m2/VOSK.STORE" "DELETE FROM synced; DELETE FROM target"
curl -s -u alice:secret "${RADICALE_URL}alice/other/$ken" | grep -v "^EMAIL" >"$work/card.vcf"
curl -s -o /dev/null -u alice:secret -X PUT -H 'Content-Type: text/vcard' --data-binary @"$work/card.vcf" \
  "${RADICALE_URL}alice/other/$ken"
sync_dir m2 --book other
expect_status 0 "met on both sides"
tool m2 export --format vcard
grep -q "ken@new.example.jp" "$work/out" && grep -q "^URL.*127.0.0.1/ken" "$work/out" ||
  fail "met on both sides: a kept line is lost: $(grep -i "ken@\|^URL" "$work/out")"

# --- First sync down into an empty card folder: the same cards.
new_dir b
sync_dir b --book Cards
expect_status 0 "first sync down"
same_cards a b "first sync down"
tool b check
expect_status 0 "check after sync down"

# --- A first sync of many cards into an empty book goes in one request
# (Radicale takes a whole address book): every card there once, the book's
# name and description kept, every card's href and ETag known (a second sync
# does nothing, an edit goes up), the same cards down again. A server that
# refuses so large a request gets the cards one by one.
whole="$work/server/storage/collection-root/alice/whole"
new_dir w
for n in $(seq 40); do card "Whole$n" "08-$n" Staff; done >"$work/whole.txt"
tool w import "$work/whole.txt"
curl -s -o /dev/null -u alice:secret -X MKCOL "${RADICALE_URL}alice/whole/" -H 'Content-Type: application/xml' \
  --data '<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/><C:addressbook/></resourcetype><displayname>Team</displayname><C:addressbook-description>For the team</C:addressbook-description></prop></set></mkcol>'
sync_dir w --book Team
expect_status 0 "a whole upload"
grep -q "^40 cards uploaded in one request" "$work/out" || fail "a whole upload: $(cat "$work/out" "$work/err")"
[ "$(grep -h '^FN:' "$whole"/*.vcf | sort -u | wc -l)" = 40 ] && [ "$(ls "$whole" | grep -c '\.vcf$')" = 40 ] ||
  fail "a whole upload: $(ls "$whole" | grep -c '\.vcf$') cards on the server"
props=$(curl -s -u alice:secret -X PROPFIND -H 'Depth: 0' "${RADICALE_URL}alice/whole/")
grep -q "<displayname>Team</displayname>" <<<"$props" && grep -q "For the team" <<<"$props" ||
  fail "a whole upload: the book's properties are lost: $props"
sync_dir w --book Team
grep -q ": 0 uploaded, 0 removed there; 0 added, 0 changed, 0 removed here" "$work/out" ||
  fail "after a whole upload: $(cat "$work/out" "$work/err")"
"$PY" "$EDIT" "$work/w/VOSK.DBF" set 1 $F_REMARKS "after the whole upload"
sync_dir w --book Team
grep -q ": 1 uploaded, 0 removed there; 0 added, 0 changed" "$work/out" &&
  [ "$(grep -l "after the whole upload" "$whole"/*.vcf | wc -l)" = 1 ] && [ "$(ls "$whole" | grep -c '\.vcf$')" = 40 ] ||
  fail "an edit after a whole upload: $(cat "$work/out" "$work/err")"
new_dir w2
sync_dir w2 --book Team
same_cards w w2 "down after a whole upload"
# A card put into the book by another client just before the whole upload:
# the book's ETag no longer matches, the server refuses, the cards go one by
# one and the other client's card comes down.
curl -s -o /dev/null -u alice:secret -X MKCOL "${RADICALE_URL}alice/race/" -H 'Content-Type: application/xml' \
  --data '<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>'
proxy racing
cp -r "$work/w" "$work/w3" && rm -f "$work/w3/VOSK.STORE"
tool w3 sync --url "http://127.0.0.1:$proxy_port/alice/race/" "${LOGIN[@]}"
expect_status 0 "a card put there before the whole upload"
expect_err "did not take the cards in one upload (412)" "a card put there before the whole upload"
[ "$(ls "$work/server/storage/collection-root/alice/race" | grep -c '\.vcf$')" = 41 ] ||
  fail "a card put there before the whole upload: $(ls "$work/server/storage/collection-root/alice/race" | grep -c '\.vcf$') cards there"
tool w3 sync --url "http://127.0.0.1:$proxy_port/alice/race/" "${LOGIN[@]}"
kill "$proxy_pid"
cards_of w3 | grep -q '"Stranger"' || fail "a card put there before the whole upload did not come down"
( RADICALE_MAX_CONTENT=4000 RADICALE_PORT= ; radicale_start "$work/small"
  tool w sync --url "$RADICALE_BOOK" "${LOGIN[@]}"
  radicale_stop
  [ "$status" = 0 ] && grep -q "did not take the cards in one upload" "$work/err" &&
    [ "$(ls "$work/small/storage/collection-root/alice/book" | grep -c '\.vcf$')" = 40 ] ) ||
  fail "a whole upload refused: $(cat "$work/out" "$work/err")"

# --- Both ways: an edit here, an edit there (another field of another card), a card added on each side.
"$PY" "$EDIT" "$work/a/VOSK.DBF" set 1 $F_REMARKS "edited here"
server_edit "$(uid_of Baba)" 's/^TITLE:.*/TITLE:Chief/'
card Endo 03-5555 New >"$work/one.txt"
tool a import "$work/one.txt"
card Fujii 03-6666 Other >"$work/f.txt"
tool b import "$work/f.txt"
sync_dir b
expect_status 0 "sync b up"
sync_dir a
expect_status 0 "sync a both ways"
sync_dir b
expect_status 0 "sync b down"
same_cards a b "after edits both ways"
cards_of a | grep -q "edited here" || fail "the card file's edit is lost"
cards_of a | grep -q '"Chief"' || fail "the server's edit did not arrive"
cards_of a | grep -q '"Fujii"' || fail "the card added on the other side did not arrive"
[ "$(on_server)" = 6 ] || fail "additions: $(on_server) cards on the server"
tool a check
expect_status 0 "check after edits"

# --- Removals both ways: one card removed here, another there.
"$PY" "$EDIT" "$work/a/VOSK.DBF" remove 2
curl -s -o /dev/null -u alice:secret -X DELETE "${RADICALE_BOOK}$(uid_of Doi).vcf"
sync_dir a
expect_status 0 "removals"
sync_dir b
[ "$(on_server)" = 4 ] || fail "removals: $(on_server) cards on the server"
[ "$(cards_of a | wc -l)" = 4 ] || fail "removals: $(cards_of a | wc -l) cards in the card file"
same_cards a b "after removals"
cards_of a | grep -q '"Doi"' && fail "the card removed on the server is still here"
# A card removed here while it was changed there is kept, with the change.
server_edit "$(uid_of Endo)" 's/^TITLE:.*/TITLE:Moved/'
"$PY" "$EDIT" "$work/a/VOSK.DBF" remove "$(recno_of a Endo)"
sync_dir a
expect_status 0 "removed here, changed there"
expect_err "removed in the card file, changed on the server: kept" "removed here, changed there"
cards_of a | grep -q '"Moved"' || fail "the card changed on the server is not back"
sync_dir a
[ "$(on_server)" = 4 ] || fail "removed here, changed there: $(on_server) cards on the server"
sync_dir b
same_cards a b "after a card came back"

# --- A conflict: the same field changed on both sides. The card file wins by
# default, the server's value is reported and logged; --prefer server the other way.
uid=$(uid_of Aoki)
server_edit "$uid" 's/^TITLE:.*/TITLE:There/'
"$PY" "$EDIT" "$work/a/VOSK.DBF" set "$(recno_of a Aoki)" $F_POSITION "Here"
sync_dir a
expect_status 0 "conflict"
expect_err 'conflict in Aoki' "conflict reported"
grep -q 'There' "$work/err" || fail "the losing value is not reported"
grep -q "Aoki.*card file: Here.*server: There" "$work/a/VOSK.CONFLICTS" || fail "conflict log: $(cat "$work/a/VOSK.CONFLICTS" 2>&1)"
grep -q '^TITLE:Here' "$work/server/storage/collection-root/alice/book/$uid.vcf" || fail "the card file's value did not win"
server_edit "$uid" 's/^TITLE:.*/TITLE:Server/'
"$PY" "$EDIT" "$work/a/VOSK.DBF" set "$(recno_of a Aoki)" $F_POSITION "Mine"
sync_dir a --prefer server
cards_of a | grep -q '"Server"' || fail "--prefer server: the server's value did not win"
# A 412 (the server's card is not the version the store names): fetched,
# merged and written again.
sqlite3 "$work/a/VOSK.STORE" "UPDATE synced SET etag = '\"stale\"' WHERE card = (SELECT id FROM card WHERE uid = '$uid')"
"$PY" "$EDIT" "$work/a/VOSK.DBF" set "$(recno_of a Aoki)" $F_REMARKS "after a 412"
sync_dir a
expect_status 0 "a 412"
grep -q "after a 412" "$work/server/storage/collection-root/alice/book/$uid.vcf" || fail "a 412: the edit did not reach the server"
sync_dir b
# A card that changes on the server again while its merge goes up (a 412
# on the second try too): left as it is on both sides and reported, the
# rest of the sync done; a later sync sends the edit.
proxy changing "/$uid.vcf"
new_dir x
tool x sync --url "http://127.0.0.1:$proxy_port/alice/book/" "${LOGIN[@]}"
expect_status 0 "first sync down through the proxy"
"$PY" "$EDIT" "$work/x/VOSK.DBF" set "$(recno_of x Aoki)" $F_REMARKS "changing there"
"$PY" "$EDIT" "$work/x/VOSK.DBF" set "$(recno_of x Chiba)" $F_REMARKS "goes up"
tool x sync --url "http://127.0.0.1:$proxy_port/alice/book/" "${LOGIN[@]}"
expect_status 0 "a second 412"
expect_err "changed on the server again during the sync; left for the next sync" "a second 412"
grep -q "changing there" "$work/server/storage/collection-root/alice/book/$uid.vcf" && fail "a second 412: the card went up"
grep -lq "goes up" "$work/server/storage/collection-root/alice/book/"*.vcf || fail "a second 412: the rest of the sync was not done"
cards_of x | grep -q "changing there" || fail "a second 412: the card file's edit is lost"
kill "$proxy_pid"
tool x sync --url "$RADICALE_BOOK" "${LOGIN[@]}"
expect_status 0 "after a second 412"
grep -q "changing there" "$work/server/storage/collection-root/alice/book/$uid.vcf" || fail "after a second 412: the edit did not go up"
sync_dir a

# A Digest login (RFC 7616, MD5): the sync logs in and syncs; a wrong
# password is a refused login.
proxy digest carol "dig est"
printf 'dig est\n' >"$work/digest_pw"; chmod 600 "$work/digest_pw"
new_dir y
tool y sync --url "http://127.0.0.1:$proxy_port/alice/book/" --user carol --password-file "$work/digest_pw"
expect_status 0 "a Digest login"
same_cards a y "a Digest login"
"$PY" "$EDIT" "$work/y/VOSK.DBF" set 1 $F_REMARKS "up through Digest"
tool y sync --url "http://127.0.0.1:$proxy_port/alice/book/" --user carol --password-file "$work/digest_pw"
grep -q ": 1 uploaded" "$work/out" || fail "an upload through Digest: $(cat "$work/out" "$work/err")"
printf 'wrong\n' >"$work/bad_digest"; chmod 600 "$work/bad_digest"
tool y sync --url "http://127.0.0.1:$proxy_port/alice/book/" --user carol --password-file "$work/bad_digest"
expect_status 1 "a wrong Digest password"
expect_err "refused the login" "a wrong Digest password"
kill "$proxy_pid"
sync_dir a
sync_dir b

# --- Safety: more than half of the server's cards to be removed stops the
# sync, the card file unchanged; so does the server's book emptied by someone
# else; --dry-run says what would happen; --force does it.
new_dir c
sync_dir c
for n in 1 2 3; do "$PY" "$EDIT" "$work/c/VOSK.DBF" remove 1; done
cp "$work/c/VOSK.DBF" "$work/before.dbf"
sync_dir c
expect_status 1 "most cards removed"
expect_err "would remove 3 of the server's 4 cards" "most cards removed"
cmp -s "$work/c/VOSK.DBF" "$work/before.dbf" || fail "most cards removed: the card file changed"
[ "$(on_server)" = 4 ] || fail "most cards removed: $(on_server) cards on the server"
cp "$work/a/VOSK.DBF" "$work/before.dbf"
rm -rf "$work/server/storage/collection-root/alice/book/"*.vcf "$work/server/storage/collection-root/alice/book/.Radicale.cache"
sync_dir a
expect_status 1 "empty server"
expect_err "address book is empty, but it held 4 cards" "empty server"
cmp -s "$work/a/VOSK.DBF" "$work/before.dbf" || fail "empty server: the card file changed"
sync_dir a --dry-run --force
expect_status 0 "dry run"
grep -q "would remove from the card file: Aoki" "$work/out" || fail "dry run: $(cat "$work/out")"
cmp -s "$work/a/VOSK.DBF" "$work/before.dbf" || fail "dry run: the card file changed"
sync_dir a --force
expect_status 0 "forced"
[ "$(cards_of a | wc -l)" = 0 ] || fail "forced: $(cards_of a | wc -l) cards left"
sync_dir b --force

# --- A sync killed in the middle and run again: no card twice on either
# side, and the book's name back if the kill came between a whole upload and
# the setting back of the book's properties.
new_dir k
for n in $(seq 150); do card "Kill$n" "06-$n" Staff; done >"$work/many.txt"
tool k import "$work/many.txt"
timeout -s KILL 0.4 "$TOOL" -C "$work/k" sync --url "$RADICALE_URL" "${LOGIN[@]}" >/dev/null 2>&1 || true
sync_dir k
expect_status 0 "sync after the kill"
sync_dir k
[ "$(on_server)" = 150 ] || { fail "after the kill: $(on_server) cards on the server"; grep -h "^FN" "$work/server/storage/collection-root/alice/book/"*.vcf | sort | uniq -c | sort -rn | head -5; grep -L "FN:Kill" "$work/server/storage/collection-root/alice/book/"*.vcf | head -3 | xargs cat; }
[ "$(cards_of k | wc -l)" = "$(on_server)" ] || fail "after the kill: $(cards_of k | wc -l) cards in the card file"
tool k check
expect_status 0 "check after the kill"
curl -s -u alice:secret -X PROPFIND -H 'Depth: 0' "$RADICALE_BOOK" | grep -q "<displayname>Cards</displayname>" &&
  [ ! -e "$work/k/VOSK.BOOKPROPS" ] || fail "after the kill: the book's name is not back"

# --- The server stopped: status 1 and a line that says so; the card file as it was.
cp "$work/k/VOSK.DBF" "$work/before.dbf"
"$PY" "$EDIT" "$work/k/VOSK.DBF" set 1 $F_REMARKS "offline edit"
cp "$work/k/VOSK.DBF" "$work/before.dbf"
radicale_stop
sync_dir k
expect_status 1 "server stopped"
expect_err "no server answers" "server stopped"
cmp -s "$work/k/VOSK.DBF" "$work/before.dbf" || fail "server stopped: the card file changed"
radicale_start "$work/server"
sync_dir k
expect_status 0 "server back"

# --- The server stopped in the middle of a sync: status 1, and the next sync
# finishes without a card twice.
new_dir s
for n in $(seq 100); do card "Stop$n" "07-$n" Staff; done >"$work/stop.txt"
tool s import "$work/stop.txt"
( sleep 0.5; radicale_stop ) &
sync_dir s
wait
expect_status 1 "server stopped in the middle"
grep -q "no server answers\|the connection to the server broke off" "$work/err" || fail "server stopped in the middle: $(cat "$work/err")"
radicale_start "$work/server"
sync_dir s
expect_status 0 "after the server came back"
sync_dir k
[ "$(on_server)" = 250 ] || fail "server stopped in the middle: $(on_server) cards on the server"
[ "$(cards_of k | wc -l)" = 250 ] || fail "server stopped in the middle: $(cards_of k | wc -l) cards in the other folder"

# --- A server error (503) and a certificate no one trusts: status 1, saying so.
"$PY" -c '
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def handle_one_request(self):
        self.raw_requestline = self.rfile.readline()
        if self.parse_request():
            self.send_response(503); self.send_header("Content-Length", "0"); self.end_headers()
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()' >"$work/port503" &
busy=$!
for i in $(seq 50); do [ -s "$work/port503" ] && break; sleep 0.05; done
tool k sync --url "http://127.0.0.1:$(cat "$work/port503")/" "${LOGIN[@]}"
expect_status 1 "a 503"
expect_err "the server failed (503)" "a 503"
kill "$busy"
( RADICALE_TLS=1 RADICALE_PORT= ; radicale_start "$work/tls"
  tool k sync --url "$RADICALE_URL" "${LOGIN[@]}"
  radicale_stop
  [ "$status" = 1 ] && grep -q "certificate is not trusted" "$work/err" ) || fail "untrusted certificate: $(cat "$work/err")"

# --- Logins: a wrong password, a password file others may read, ~/.netrc,
# and a bare sync from rufeli.cfg's [CARDDAV] section.
printf 'wrong\n' >"$work/bad"; chmod 600 "$work/bad"
tool k sync --url "$RADICALE_URL" --user alice --password-file "$work/bad"
expect_status 1 "wrong password"
expect_err "refused the login" "wrong password"
chmod 644 "$work/bad"
tool k sync --url "$RADICALE_URL" --user alice --password-file "$work/bad"
expect_status 1 "readable password file"
expect_err "chmod 600" "readable password file"
mkdir -p "$work/home" "$work/cfg"
printf 'machine 127.0.0.1 login alice password secret\n' >"$work/home/.netrc"
chmod 600 "$work/home/.netrc"
printf '[CARDDAV]\n%s\nalice\nCards\n' "$RADICALE_URL" >"$work/cfg/rufeli.cfg"
CFG="$work/cfg" tool k sync
expect_status 0 "bare sync from rufeli.cfg and ~/.netrc"
grep -q "alice/book/" "$work/out" || fail "bare sync: $(cat "$work/out") $(cat "$work/err")"

# --- The desktop launcher syncs before the program starts and after it ends
# (the first time into a card file it makes, as the program would);
# a failed sync is a notification and the program starts all the same.
mkdir -p "$work/bin" "$work/xdg/orneka"
cp "$ORNEKA_SRC/desktop/orneka-launch" "$work/bin/"
ln -s "$TOOL" "$work/bin/orneka-cards"
printf '#!/bin/sh\necho started >>"$LAUNCH_LOG"\n"$(dirname "$0")/orneka-cards" list | tail -n 1 >>"$LAUNCH_LOG"\n' >"$work/bin/orneka"
printf '#!/bin/sh\necho "notified: $*" >>"$LAUNCH_LOG"\n' >"$work/bin/notify-send"
chmod +x "$work/bin/orneka" "$work/bin/notify-send"
cp "$work/cfg/rufeli.cfg" "$work/xdg/orneka/"
launch() {
  : >"$work/launch.log"
  env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" XDG_DATA_HOME="$work/xdg" LAUNCH_LOG="$work/launch.log" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$work/bin/orneka-launch" 2>/dev/null || fail "the launcher failed"
}
launch
grep -q "^250 cards" "$work/launch.log" || fail "launcher: no sync before the program: $(cat "$work/launch.log")"
radicale_stop
launch
grep -q "^started" "$work/launch.log" || fail "launcher: the program did not start without the server"
grep -q "notified: .*not synced.*no server answers" "$work/launch.log" || fail "launcher: $(cat "$work/launch.log")"

[ "$failures" = 0 ]
