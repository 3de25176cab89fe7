# Sourced by the scripts that look at the window on a real X server (Xvfb).
# Needs xvfb and netpbm (scripts/setup-debian.sh installs both).

# Starts Xvfb with one screen of SIZE (WIDTHxHEIGHT) on a free display and
# waits for it. Sets XVFB_DISPLAY and XVFB_PID; the screen is kept as an XWD
# file in FOLDER, which xvfb_png reads.
xvfb_start() {
    local size="$1"
    XVFB_FOLDER="$2"
    mkdir -p "$XVFB_FOLDER"
    local number
    for number in $(shuf -i 90-189 -n 20); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
    done
    XVFB_DISPLAY=":$number"
    Xvfb "$XVFB_DISPLAY" -screen 0 "${size}x24" -fbdir "$XVFB_FOLDER" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -S "/tmp/.X11-unix/X$number" ] && [ -e "$XVFB_FOLDER/Xvfb_screen0" ] && return 0
        sleep 0.1
    done
    echo "Xvfb did not start on $XVFB_DISPLAY" >&2
    return 1
}

# Writes the screen, or the part LEFT TOP WIDTH HEIGHT of it, to OUT as PNG.
xvfb_png() {
    local out="$1"
    shift
    if [ "$#" -eq 4 ]; then
        xwdtopnm "$XVFB_FOLDER/Xvfb_screen0" 2>/dev/null | pnmcut "$@" | pnmtopng >"$out"
    else
        xwdtopnm "$XVFB_FOLDER/Xvfb_screen0" 2>/dev/null | pnmtopng >"$out"
    fi
}
