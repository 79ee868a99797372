#!/bin/bash
# The scan command on a generated set of business cards (COUNT cards, each
# as a clean scan and a photo-like picture: tests/scripts/scan/make_cards.py),
# scored per field against the cards' true fields, beside plain
# `tesseract -l jpn` with simple rules on the same pictures; then the time
# a card, the pictures read side by side.
# Usage: bench/scan.sh BUILD WORK [COUNT]   (default 40 cards, 80 pictures)
set -euo pipefail
build=$(cd "$1" && pwd) work=$(cd "$2" && pwd) count=${3:-40}
src=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
set_dir="$work/scan-set"
rm -rf "$set_dir" "$work/scan-plain" && mkdir -p "$work/scan-plain"
"$python" "$src/tests/scripts/scan/make_cards.py" "$set_dir" "$count" 7
mapfile -t pictures < <("$python" -c 'import json,sys; print("\n".join(sorted(json.load(open(sys.argv[1])))))' "$set_dir/truth.json")
paths=("${pictures[@]/#/$set_dir/}")
start=$(date +%s%N)
"$build/orneka-cards" scan --format csv "${paths[@]}" >"$work/scan.csv" 2>"$work/scan.report" || true
end=$(date +%s%N)
for p in "${pictures[@]}"; do
  OMP_THREAD_LIMIT=1 tesseract "$set_dir/$p" - -l jpn 2>/dev/null >"$work/scan-plain/$p.txt" &
  (( $(jobs -r | wc -l) >= $(nproc) )) && wait -n
done
wait
"$python" "$src/bench/scan_score.py" "$set_dir" "$work/scan.csv" "$work/scan.report" "$work/scan-plain"
n=${#pictures[@]}
one_start=$(date +%s%N)
"$build/orneka-cards" scan "${paths[0]}" >/dev/null 2>&1 || true
one_end=$(date +%s%N)
awk -v n="$n" -v t=$(( (end - start) / 1000000 )) -v one=$(( (one_end - one_start) / 1000000 )) -v w="$(nproc)" \
  'BEGIN { printf "workload=scan n=%d side_by_side=%d total_ms=%d ms_per_card=%.0f one_card_ms=%d\n", n, w, t, t / n, one }'
