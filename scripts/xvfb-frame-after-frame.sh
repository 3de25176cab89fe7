#!/usr/bin/env bash
# The window under a real X server (Xvfb) with scenarios/frame-after-frame.json:
# the first frame is diagnosed, pulled out, and a second frame (another board
# size and serial id) is plugged in. Prints every title the window shows and
# succeeds when the title reaches "Diagnosis compelete!" twice with the second
# frame's board size in between, and the program still runs afterwards.
# Needs a build (scripts/build.sh) and xvfb and x11-utils (scripts/setup-debian.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${BUILD_DIR:-$root/build}/src/app/tarnscope"
[ -x "$program" ] || { echo "build tarnscope first: $program is missing" >&2; exit 2; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

HOME="$home" PROGRAM="$program" SCENARIO="$root/scenarios/frame-after-frame.json" \
    xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
set -u
"$PROGRAM" --virtual "$SCENARIO" 2>/dev/null &
pid=$!
complete="ZEPHYRA BOARD Troubleshooting Tools,Diagnosis compelete!"
second="ZEPHYRA BOARD Troubleshooting Tools,Board Size= 97 ,Firmware = 7"
titles=()
last=""
for _ in $(seq 1 300); do
    title="$(xwininfo -root -tree 2>/dev/null | grep -o "\"ZEPHYRA[^\"]*\"" | head -n 1 | tr -d "\"")" || true
    if [ -n "$title" ] && [ "$title" != "$last" ]; then
        echo "title: $title"
        titles+=("$title")
        last="$title"
    fi
    completes=0
    for t in "${titles[@]}"; do [ "$t" = "$complete" ] && completes=$((completes + 1)); done
    [ "$completes" -ge 2 ] && break
    kill -0 "$pid" 2>/dev/null || { echo "tarnscope ended" >&2; exit 1; }
    sleep 0.2
done
sleep 1
running=no
kill -0 "$pid" 2>/dev/null && running=yes
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
sequence="$(printf "%s\n" "${titles[@]}" | grep -n -x -e "$complete" -e "$second" | cut -d: -f2- | tr "\n" "|")"
echo "still running after the second diagnosis: $running"
[ "$sequence" = "$complete|$second|$complete|" ] && [ "$running" = yes ]
'
