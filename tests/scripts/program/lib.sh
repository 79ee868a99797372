# Helpers shared by the whole-program tests: a temporary working directory,
# the real binary run headless with its own environment, and checks.
# Sourced by tests/scripts/program_*.sh (ORNEKA_BUILD and ORNEKA_SRC set).
set -euo pipefail

ORNEKA="$ORNEKA_BUILD/orneka"
PROGRAM_DIR="$ORNEKA_SRC/tests/scripts/program"
PY=/usr/bin/python3
failures=0

if [ ! -x "$ORNEKA" ]; then
  echo "orneka is not built"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd" "$work/home"

# run_orneka SCRIPT: runs the program in $work/cwd on the headless script
# given as text; sets $status, leaves $work/stdout. Extra VAR=VALUE words
# after the script go into the environment. The serial device is one that
# does not exist unless a test names its own: never the machine's port.
run_orneka() {
  printf '%s\n' "$1" >"$work/script"
  shift
  status=0
  (cd "$work/cwd" && env -i PATH=/usr/bin:/bin HOME="$work/home" \
      RUFELI_VIDEO=headless RUFELI_SCRIPT="$work/script" RUFELI_COM=/nonexistent/ttyS9 \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@" \
      "$ORNEKA" >"$work/stdout" 2>"$work/stderr" </dev/null) || status=$?
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_status() {
  [ "$status" = "$1" ] || { fail "$2: status $status, expected $1"; cat "$work/stderr"; }
}

# expect_stdout TEXT (printf format, e.g. 'ORNEKA Version 02.03\n\n')
expect_stdout() {
  printf "$1" >"$work/expected"
  cmp -s "$work/expected" "$work/stdout" || {
    fail "$2: standard output differs"
    od -c "$work/stdout" | head -20
  }
}

# expect_files "A B C": exactly these files in the working directory.
expect_files() {
  local got
  got=$(cd "$work/cwd" && ls -A | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$1" ] || fail "$2: files '$got', expected '$1'"
}

# expect_line FILE N TEXT: line N (1-based) of a text dump equals TEXT.
expect_line() {
  local got
  got=$(sed -n "${2}p" "$1")
  [ "$got" = "$3" ] || fail "$4: line $2 of $(basename "$1") is '$got', expected '$3'"
}

# expect_in FILE TEXT: the dump holds TEXT somewhere.
expect_in() {
  grep -qF -- "$2" "$1" || fail "$3: '$2' not in $(basename "$1")"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# expect_pixels PNG "X,Y=COLOUR ...": exact pixels of a shot, by colour number.
expect_pixels() {
  convert "$1" -depth 8 rgb:"$work/pixels.rgb"
  "$PY" - "$work/pixels.rgb" $2 <<'PY' || fail "$3: pixels differ"
import sys
data = open(sys.argv[1], "rb").read()
def rgb(c):
    if c == 8:
        return (119, 119, 119)
    level = 255 if c < 8 else 170
    return (level if c & 2 else 0, level if c & 4 else 0, level if c & 1 else 0)
bad = 0
for spec in sys.argv[2:]:
    pos, colour = spec.split("=")
    x, y = map(int, pos.split(","))
    got = tuple(data[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3])
    if got != rgb(int(colour)):
        print("pixel %d,%d is %s, expected colour %s %s" % (x, y, got, colour, rgb(int(colour))))
        bad += 1
sys.exit(1 if bad else 0)
PY
}

# expect_line_start FILE N TEXT: line N of a text dump begins with TEXT.
expect_line_start() {
  local got
  got=$(sed -n "${2}p" "$1")
  [ "${got:0:${#3}}" = "$3" ] || fail "$4: line $2 of $(basename "$1") is '$got', expected it to begin with '$3'"
}
