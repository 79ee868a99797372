# The include graph of the program's modules: no include outside what its
# part may use, no loop of parts, no circle of modules; and, on a copy of the
# sources with one include that puts exchange/ on a loop with printing, the
# check fails and names the loop.
set -euo pipefail
CHECK="$ORNEKA_SRC/tools/include_graph.py"
python3 "$CHECK" "$ORNEKA_SRC"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for folder in $(cd "$ORNEKA_SRC" && python3 -c 'import sys; sys.path.insert(0, "tools"); import include_graph; print(*include_graph.FOLDERS)'); do
  mkdir -p "$work/$folder"
  cp "$ORNEKA_SRC/$folder"/*.h "$ORNEKA_SRC/$folder"/*.cpp "$work/$folder/" 2>/dev/null || true
done
printf '#include "output/import_export.h"\n' >>"$work/exchange/csv.cpp"
status=0
python3 "$CHECK" "$work" >"$work/out" || status=$?
[ "$status" = 1 ] || { echo "FAIL: exit status $status with exchange/ on a loop"; exit 1; }
for line in "exchange/csv includes output/import_export: exchange may use only card record, engine" \
            "loop of parts: exchange -> printing -> exchange"; do
  grep -qxF "$line" "$work/out" || { echo "FAIL: '$line' not reported"; cat "$work/out"; exit 1; }
done
# The loop alone, with a table that lets exchange/ use printing.
sed 's/("exchange", \["exchange\/"\], \["engine", "card record"\])/("exchange", ["exchange\/"], ["engine", "card record", "printing"])/' \
  "$CHECK" >"$work/check.py"
grep -q '"card record", "printing"' "$work/check.py" || { echo "FAIL: the exchange row was not found"; exit 1; }
status=0
python3 "$work/check.py" "$work" >"$work/out" || status=$?
[ "$status" = 1 ] && [ "$(grep -c . "$work/out")" = 2 ] &&
  grep -qxF "loop of parts: exchange -> printing -> exchange" "$work/out" ||
  { echo "FAIL: the loop of parts alone (status $status)"; cat "$work/out"; exit 1; }
