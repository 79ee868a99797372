#!/usr/bin/env bash
# The stream-to-PDF command as a user runs it: a saved stream becomes a PDF
# with its pages on the chosen paper; a stream that prints nothing, a font
# that cannot be read or an output that cannot be written gives status 1 and
# leaves no file; bad usage and an unreadable stream give status 2.
set -euo pipefail
tool="$ORNEKA_BUILD/prn2pdf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status() { set +e; "$@" 2>"$work/err"; local s=$?; set -e; echo "$s"; }

printf '\033c1\033T17\033L005\033(010.\tpage one\r\n\014\033(010.\tpage two\r\n\014\033c1' >"$work/two.prn"
printf '\033c1\033>\033T17\033L005\033c1' >"$work/empty.prn"

[ "$(status "$tool")" = 2 ] || fail "no arguments"
grep -q '^usage: prn2pdf' "$work/err" || fail "no usage line"
[ "$(status "$tool" "$work/missing.prn" "$work/out.pdf")" = 2 ] || fail "missing stream"
[ ! -e "$work/out.pdf" ] || fail "a file left for a missing stream"

[ "$(status "$tool" "$work/two.prn" "$work/out.pdf")" = 0 ] || fail "good stream: $(cat "$work/err")"
pdfinfo "$work/out.pdf" | grep -q '^Pages: *2$' || fail "not two pages"
pdfinfo "$work/out.pdf" | grep -q 'Page size: *595.276 x 841.89 pts (A4)' || fail "not A4"
[ "$(pdftotext -f 2 -l 2 "$work/out.pdf" - | tr -d '\f' | sed '/^$/d')" = "page two" ] || fail "page two text"

RUFELI_PAPER=letter "$tool" "$work/two.prn" "$work/letter.pdf" 2>/dev/null
pdfinfo "$work/letter.pdf" | grep -q 'Page size: *612 x 792 pts (letter)' || fail "not letter"

[ "$(status "$tool" "$work/empty.prn" "$work/empty.pdf")" = 1 ] || fail "stream without a page"
grep -q 'prints no page' "$work/err" || fail "no reason for the empty stream"
[ ! -e "$work/empty.pdf" ] || fail "a file left for a stream without a page"

[ "$(RUFELI_PRN_FONT="$work/none.ttf" status "$tool" "$work/two.prn" "$work/nofont.pdf")" = 1 ] || fail "missing font"
[ ! -e "$work/nofont.pdf" ] || fail "a file left without a font"
[ "$(status "$tool" "$work/two.prn" "$work/no/such/dir.pdf")" = 1 ] || fail "unwritable output"
echo "prn2pdf: ok"
