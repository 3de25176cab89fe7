#!/usr/bin/env bash
# Takes docs/screenshots/light-view.png: the window under Xvfb on the virtual
# frame with dead emitters and weak receivers, M pressed during the X scan of
# its automatic diagnosis. Needs a built build/src/app/tarnscope, Xvfb and xdotool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${TARNSCOPE:-$root/build/src/app/tarnscope}"
out="${1:-$root/docs/screenshots/light-view.png}"
display=":${SCREENSHOT_DISPLAY:-97}"
work="$(mktemp -d)"
finish() {
    kill "${app:-}" "${xvfb:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

# -fbdir keeps the screen as an XWD file, read back below without extra tools.
Xvfb "$display" -screen 0 1100x560x24 -fbdir "$work" -nolisten tcp &
xvfb=$!
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && [ -e "$work/Xvfb_screen0" ] && break; sleep 0.1; done

HOME="$work" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" \
    --virtual "$root/scenarios/dead-and-weak.json" >/dev/null 2>&1 &
app=$!
window=""
for _ in $(seq 100); do
    window="$(DISPLAY="$display" xdotool search --name "ZEPHYRA BOARD .*X Scaning" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the X scan did not start" >&2; exit 1; }
DISPLAY="$display" xdotool windowmove "$window" 0 0 windowfocus --sync "$window" key m mousemove 1099 559
sleep 2

python3 - "$work/Xvfb_screen0" "$out" "$window" "$display" <<'PY'
import struct, subprocess, sys, zlib
xwd, out, window, display = sys.argv[1:]
data = open(xwd, "rb").read()
header = struct.unpack(">25I", data[:100])
header_size, width, height = header[0], header[4], header[5]
bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
assert bits_per_pixel == 32, bits_per_pixel
pixels = data[header_size + 12 * ncolors:]
# The window with its frame: xdotool says where it is.
geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                          env={"DISPLAY": display}).stdout
g = dict(line.split("=") for line in geometry.split())
x0, y0, w, h = int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
rows = b""
for y in range(y0, min(y0 + h, height)):
    line = pixels[y * bytes_per_line + 4 * x0: y * bytes_per_line + 4 * min(x0 + w, width)]
    rows += b"\0" + b"".join(bytes((p[2], p[1], p[0])) for p in zip(*[iter(line)] * 4))
w = min(x0 + w, width) - x0
h = min(y0 + h, height) - y0
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
open(out, "wb").write(png)
print(out, w, "x", h)
PY
