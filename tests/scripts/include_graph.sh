# The include graph of the program's modules: no circle, and engine/ and
# toolkit/ include nothing of the folders above them.
set -euo pipefail
python3 "$ORNEKA_SRC/tools/include_graph.py" "$ORNEKA_SRC"
