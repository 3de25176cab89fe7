#!/usr/bin/env bash
# Installs what is missing, builds tarnscope-cli (and nothing else), and runs
# one automatic diagnosis: on the attached touch frame, or on the built-in
# virtual frame when none is attached. Extra arguments go to
# tarnscope-cli diagnose (e.g. --json). The build says nothing unless it had
# work to do or failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/setup-debian.sh"

log="$build/run-build.log"
mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DTARNSCOPE_BUILD_BENCHMARKS=OFF >/dev/null &&
    cmake --build "$build" --parallel "$(nproc)" --target tarnscope-cli; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run: the build failed (log: $log)" >&2
    exit 1
fi
compiled="$(grep -c -E '^\[ *[0-9]+%\] Building' "$log" || true)"
if [ "$compiled" -gt 0 ]; then
    echo "run: built tarnscope-cli ($compiled files compiled)"
fi

# A known frame shows up as hidraw nodes with one of these vendor:product ids.
known='0000A3F0:0000D111|0000A3F0:0000D400|0000A3F0:0000D500|0000A3F0:0000D505|0000A3F0:0000E600|000004B4:0000C001'
source_args=(--virtual)
if grep -qsiE "HID_ID=[0-9a-f]{4}:($known)" /sys/class/hidraw/hidraw*/device/uevent; then
    source_args=()
    echo "run: a touch frame is attached; diagnosing it"
else
    echo "run: no touch frame attached; diagnosing the built-in virtual frame"
fi
status=0
"$build/src/cli/tarnscope-cli" diagnose "${source_args[@]}" "$@" || status=$?
# 0: nothing found, 1: problems found (the virtual frame has a few): both are a finished diagnosis.
if [ "$status" -le 1 ]; then
    exit 0
fi
exit "$status"
