#!/bin/bash
# Two-way sync with a CardDAV server: Radicale on 127.0.0.1 (started here,
# its storage in WORK), N cards (default 2000) with every field filled.
#   first: the first sync of the N cards into an empty address book, against
#          vdirsyncer uploading the same cards from a vdir (our vdir export:
#          one UID.vcf per card) into another empty book of the same server;
#   idle:  a sync with nothing changed (best of three);
#   ten:   a sync with 10 cards changed in the card file and 10 others on
#          the server (best of three rounds).
# Prints: workload=NAME n=N ours_ms=X [peer=vdirsyncer peer_ms=Y ratio=X/Y]
# Usage: bench/sync.sh [BUILD WORK [N]]   (alone: builds orneka-cards optimised)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 2 ]; then
  build=$(cd "$1" && pwd) work=$(cd "$2" && pwd) n=${3:-2000}
else
  build="$src/build-bench" n=2000
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DORNEKA_BENCH=ON -DORNEKA_TESTS=OFF >/dev/null
  cmake --build "$build" --target orneka-cards >/dev/null
  work=$(mktemp -d "$build/bench-sync.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
tool="$build/orneka-cards"
source "$src/tests/scripts/sync/radicale.sh"
radicale_start "$work/server"
trap 'radicale_stop; rm -rf "$work"' EXIT
ms() { date +%s%N; }
elapsed() { echo $(( ($2 - $1) / 1000000 )); }
login=(--user alice --password-file "$work/server/pw")
book() {  # book NAME: a new empty address book
  curl -s -o /dev/null -u alice:secret -X MKCOL "${RADICALE_URL}alice/$1/" -H 'Content-Type: application/xml' \
    --data '<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>'
}

# The cards, imported into a card file.
python3 "$src/bench/full_cards.py" "$work/cards.txt" "$n"
mkdir "$work/cards"
python3 "$src/tests/scripts/program/make_table.py" "$work/cards/VOSK.DBF"
"$tool" -C "$work/cards" import "$work/cards.txt" >/dev/null 2>&1

# The same cards as a vdir for vdirsyncer (one UID.vcf per card).
"$tool" -C "$work/cards" export --format vdir "$work/vdir" >/dev/null
book peer
mkdir -p "$work/vds"
cat >"$work/vds/config" <<CFG
[general]
status_path = "$work/vds/status"
[pair cards]
a = "local"
b = "server"
collections = null
conflict_resolution = "a wins"
[storage local]
type = "filesystem"
path = "$work/vdir"
fileext = ".vcf"
[storage server]
type = "carddav"
url = "${RADICALE_URL}alice/peer/"
username = "alice"
password = "secret"
CFG
(cd "$work/vds" && yes | vdirsyncer -c "$work/vds/config" discover cards >/dev/null 2>&1) || true
start=$(ms); "$tool" -C "$work/cards" sync --url "$RADICALE_BOOK" "${login[@]}" >/dev/null; end=$(ms)
ours=$(elapsed "$start" "$end")
start=$(ms); vdirsyncer -c "$work/vds/config" sync >/dev/null 2>&1; end=$(ms)
peer=$(elapsed "$start" "$end")
awk -v n="$n" -v a="$ours" -v b="$peer" \
  'BEGIN { printf "workload=sync-first n=%d ours_ms=%d peer=vdirsyncer peer_ms=%d ratio=%.2f\n", n, a, b, a / (b ? b : 1) }'
[ "$(ls "$work/server/storage/collection-root/alice/peer" | grep -c '\.vcf$')" = "$n" ] ||
  echo "vdirsyncer did not upload every card" >&2

best=999999
for _ in 1 2 3; do
  start=$(ms); "$tool" -C "$work/cards" sync --url "$RADICALE_BOOK" "${login[@]}" >/dev/null; end=$(ms)
  t=$(elapsed "$start" "$end"); [ "$t" -lt "$best" ] && best=$t
done
echo "workload=sync-idle n=$n ours_ms=$best goal_ms=300"

best=999999
for round in 1 2 3; do
  for k in $(seq 10); do
    python3 "$src/tests/scripts/sync/dbf_edit.py" "$work/cards/VOSK.DBF" set $(((round - 1) * 10 + k)) 21 "edit $round $k"
  done
  for f in $(ls "$work/server/storage/collection-root/alice/book" | grep '\.vcf$' | sed -n "$((round * 10 + 40)),$((round * 10 + 49))p"); do
    sed 's/^TITLE:.*/TITLE:changed '"$round"'/' "$work/server/storage/collection-root/alice/book/$f" >"$work/card.vcf"
    curl -s -o /dev/null -u alice:secret -X PUT -H 'Content-Type: text/vcard' --data-binary @"$work/card.vcf" \
      "${RADICALE_BOOK}$f"
  done
  start=$(ms); "$tool" -C "$work/cards" sync --url "$RADICALE_BOOK" "${login[@]}" >"$work/out"; end=$(ms)
  grep -q "10 uploaded, 0 removed there; 0 added, 10 changed" "$work/out" || echo "ten: $(cat "$work/out")" >&2
  t=$(elapsed "$start" "$end"); [ "$t" -lt "$best" ] && best=$t
done
echo "workload=sync-ten n=$n ours_ms=$best goal_ms=1000"
