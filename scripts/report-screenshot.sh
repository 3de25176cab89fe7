#!/usr/bin/env bash
# Screenshot of `tarnscope FILE.rep` on a real X server (Xvfb): saves an
# archive of the built-in virtual frame, opens it in the report view and
# writes the screen to docs/screenshots/report-view.png.
#   scripts/report-screenshot.sh [BUILD_DIR]
# Needs xvfb and netpbm (scripts/setup-debian.sh installs both).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/xvfb.sh"
build="${1:-$root/build}"
out="$root/docs/screenshots/report-view.png"
work="$(mktemp -d)"
cleanup() {
    kill "${app:-}" "${XVFB_PID:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME"

QT_QPA_PLATFORM=offscreen "$build/src/cli/tarnscope-cli" diagnose --virtual --save "$work/report.rep" >/dev/null ||
    [[ -f "$work/report.rep" ]]

# The window opens at the top left without a window manager; the screen is its size.
xvfb_start 1040x800 "$work/fb"
DISPLAY="$XVFB_DISPLAY" "$build/src/app/tarnscope" "$work/report.rep" >/dev/null 2>&1 &
app=$!
sleep 4
xvfb_png "$out"
echo "wrote $out"
