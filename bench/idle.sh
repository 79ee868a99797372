#!/bin/bash
# Idle CPU: the probe program waits for input on the headless backend while
# its script sleeps 5000 ms. The start and the end of the program are taken
# out by running the same program once with "sleep 0"; the difference is the
# CPU time of the 5 s wait. Goal: below 0.1 s.
# Usage: bench/idle.sh [BUILD_DIR]   (a build with tools, e.g. build/)
set -eu
build=$(cd "${1:-${ORNEKA_BUILD:-$(dirname "$0")/../build}}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of one run with the given sleep.
cpu_of_run() {
    printf 'sleep %s\n' "$1" > "$work/script"
    local TIMEFORMAT='%U %S'
    { time (cd "$work" && RUFELI_VIDEO=headless RUFELI_SCRIPT="$work/script" \
        "$build/sdl_probe" > /dev/null 2>&1); } 2> "$work/time" || true
    awk '{ print $1 + $2 }' "$work/time"
}

base=$(cpu_of_run 0)
idle=$(cpu_of_run 5000)
awk -v b="$base" -v i="$idle" 'BEGIN {
    printf "idle wait of 5 s: %.3f s CPU (whole run %.3f s, start and end %.3f s); goal < 0.1 s\n", i - b, i, b }'
