#!/bin/bash
# Idle CPU: the probe program waits for input on the headless backend while
# its script sleeps 5000 ms; prints the process CPU time for that wait.
# Goal: below 0.1 s. Usage: bench/idle.sh [BUILD_DIR]
set -eu
build=${1:-${ORNEKA_BUILD:-$(dirname "$0")/../build}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'sleep 5000\n' > "$work/script"
TIMEFORMAT='%U %S %R'
set +e
{ time (cd "$work" && RUFELI_VIDEO=headless RUFELI_SCRIPT="$work/script" "$build/sdl_probe" > /dev/null); } 2> "$work/time"
set -e
read -r user sys real < "$work/time"
echo "idle wait of 5 s: user ${user} s, system ${sys} s, total $(awk "BEGIN { print $user + $sys }") s CPU (${real} s elapsed; goal < 0.1 s)"
