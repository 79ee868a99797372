#!/usr/bin/env bash
# The batch tool's run-time modules: the tool itself maps neither the
# network's libraries nor the recogniser's; a copy of it without its modules
# refuses sync and scan with the reason (status 1) and still exports; a
# module that is not the one named is refused too, without a crash.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

libs=$(ldd "$ORNEKA_BUILD/orneka-cards")
for lib in libcurl libxml2 libtesseract liblept; do
  ! grep -q "$lib" <<<"$libs" || fail "orneka-cards links $lib"
done
for module in orneka-net.so orneka-ocr.so; do
  [ -f "$ORNEKA_BUILD/$module" ] || fail "$module is not built beside orneka-cards"
done

mkdir "$work/alone" "$work/cards"
cp "$ORNEKA_BUILD/orneka-cards" "$work/alone/"
TOOL="$work/alone/orneka-cards"
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cards/VOSK.DBF"
convert -size 20x20 xc:white "$work/white.png"
tool() {
  status=0
  env -i PATH=/usr/bin:/bin HOME="$work/home" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    "$TOOL" -C "$work/cards" "$@" >"$work/out" 2>"$work/err" || status=$?
}
expect_err() { grep -qF -- "$1" "$work/err" || { fail "$2: '$1' not on standard error"; cat "$work/err"; }; }
# A port no one listens on.
port=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

tool sync --url "http://127.0.0.1:$port/"
expect_status 1 "sync without its module"
expect_err "orneka-cards: sync: the network module orneka-net.so cannot be loaded: " "sync without its module"
tool scan "$work/white.png"
expect_status 1 "scan without its module"
expect_err "white.png:0: the recogniser module orneka-ocr.so cannot be loaded: " "scan without its module"
tool export
expect_status 0 "export without the modules"

# The modules beside the copy: both load.
cp "$ORNEKA_BUILD/orneka-net.so" "$ORNEKA_BUILD/orneka-ocr.so" "$work/alone/"
tool sync --url "http://127.0.0.1:$port/"
expect_status 1 "sync with its module"
expect_err "no server answers at http://127.0.0.1:$port/" "sync with its module"
tool scan "$work/white.png"
expect_status 1 "scan with its module"
expect_err "white.png:0: too small to hold a card" "scan with its module"

# Another file under the module's name.
cp "$ORNEKA_BUILD/orneka-ocr.so" "$work/alone/orneka-net.so"
tool sync --url "http://127.0.0.1:$port/"
expect_status 1 "sync with the wrong module"
expect_err "the network module orneka-net.so cannot be loaded: it has no orneka_net_module" "sync with the wrong module"
printf 'not a module' >"$work/alone/orneka-ocr.so"
tool scan "$work/white.png"
expect_status 1 "scan with a broken module"
expect_err "the recogniser module orneka-ocr.so cannot be loaded: $work/alone/orneka-ocr.so: " "scan with a broken module"
finish
