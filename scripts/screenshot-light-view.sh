#!/usr/bin/env bash
# Takes docs/screenshots/light-view.png: the window under Xvfb on the virtual
# frame with dead emitters and weak receivers, M pressed during the X scan of
# its automatic diagnosis. Needs a built build/src/app/tarnscope, Xvfb, xdotool
# and netpbm.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/xvfb.sh"
program="${TARNSCOPE:-$root/build/src/app/tarnscope}"
out="${1:-$root/docs/screenshots/light-view.png}"
work="$(mktemp -d)"
finish() {
    kill "${app:-}" "${XVFB_PID:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

xvfb_start 1100x560 "$work/fb"
HOME="$work" DISPLAY="$XVFB_DISPLAY" QT_QPA_PLATFORM=xcb "$program" \
    --virtual "$root/scenarios/dead-and-weak.json" >/dev/null 2>&1 &
app=$!
window=""
for _ in $(seq 100); do
    window="$(DISPLAY="$XVFB_DISPLAY" xdotool search --name "ZEPHYRA BOARD .*X Scaning" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the X scan did not start" >&2; exit 1; }
DISPLAY="$XVFB_DISPLAY" xdotool windowmove "$window" 0 0 windowfocus --sync "$window" key m mousemove 1099 559
sleep 2

# The window with its frame: xdotool says where it is.
eval "$(DISPLAY="$XVFB_DISPLAY" xdotool getwindowgeometry --shell "$window")"
xvfb_png "$out" "$X" "$Y" "$(( WIDTH < 1100 - X ? WIDTH : 1100 - X ))" "$(( HEIGHT < 560 - Y ? HEIGHT : 560 - Y ))"
echo "wrote $out"
