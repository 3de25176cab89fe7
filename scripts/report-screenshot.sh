#!/usr/bin/env bash
# Screenshot of `tarnscope FILE.rep` on a real X server (Xvfb): saves an
# archive of the built-in virtual frame, opens it in the report view and
# writes the screen to docs/screenshots/report-view.png.
#   scripts/report-screenshot.sh [BUILD_DIR]
# Needs xvfb and netpbm (scripts/setup-debian.sh installs both).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="$root/docs/screenshots/report-view.png"
display=":$((90 + RANDOM % 100))"

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/fb"

QT_QPA_PLATFORM=offscreen "$build/src/cli/tarnscope-cli" diagnose --virtual --save "$work/report.rep" >/dev/null ||
    [[ -f "$work/report.rep" ]]

# The window opens at the top left without a window manager; the screen is its size.
Xvfb "$display" -screen 0 1040x800x24 -fbdir "$work/fb" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
DISPLAY="$display" "$build/src/app/tarnscope" "$work/report.rep" >/dev/null 2>&1 &
pids+=($!)
sleep 4
xwdtopnm "$work/fb/Xvfb_screen0" 2>/dev/null | pnmtopng >"$out"
echo "wrote $out"
