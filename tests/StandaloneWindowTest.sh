#!/usr/bin/env bash
# Opens the Standalone app on a virtual X display and checks that its "Skelland" window appears at the
# editor's size and is painted; keeps a screenshot of the display.
#   StandaloneWindowTest.sh <Standalone app> <work dir>
# Needs xvfb-run (xvfb, xauth), xwininfo (x11-utils), xwd (x11-apps) and netpbm; exits 77 (skipped)
# when xvfb-run is missing.
set -euo pipefail

app="$1"
work_dir="$2"

if ! command -v xvfb-run > /dev/null; then
    echo "xvfb-run is not installed (Debian: xvfb xauth x11-utils x11-apps netpbm): skipped"
    exit 77
fi

rm -rf "$work_dir"
mkdir -p "$work_dir/home"

# Runs inside the virtual display.
cat > "$work_dir/on-display.sh" << 'EOF'
set -euo pipefail
app="$1"
work_dir="$2"
export HOME="$work_dir/home" # the app keeps its audio settings there, not in the user's home

"$app" > "$work_dir/app.log" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" 2> /dev/null || true' EXIT

# The window may first appear at a default size and be resized to the editor's a moment later: wait
# until it is at least the editor's size.
window_size() {
    echo "$1" | sed -E 's/.* ([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/'
}
window=""
for _ in $(seq 1 100); do
    window="$(xwininfo -root -tree | grep '"Skelland": ("Skelland"' | head -n 1 || true)"
    if [ -n "$window" ]; then
        read -r width height left top < <(window_size "$window")
        [ "$width" -ge 640 ] && [ "$height" -ge 800 ] && break
    fi
    if ! kill -0 "$app_pid" 2> /dev/null; then
        echo "the app exited before showing its window:"
        cat "$work_dir/app.log"
        exit 1
    fi
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "no window named Skelland appeared within 10 s; windows:"
    xwininfo -root -tree
    exit 1
fi
echo "window: $window"

# "... 642x858+191+21 ..." : the editor is 640 x 800, with the app's own bars around it.
read -r width height left top < <(window_size "$window")
if [ "$width" -lt 640 ] || [ "$height" -lt 800 ]; then
    echo "the window is ${width} x ${height}, smaller than the 640 x 800 editor"
    exit 1
fi

sleep 1.5 # a few 33 ms ticks
xwd -root -silent > "$work_dir/display.xwd"
xwdtopnm "$work_dir/display.xwd" 2> /dev/null | pamdepth 255 > "$work_dir/display.ppm"
pnmtopng "$work_dir/display.ppm" > "$work_dir/display.png"

# The map table is dark with bright text and markers: neither blank nor a flat colour.
pamcut -left "$left" -top "$top" -width "$width" -height "$height" "$work_dir/display.ppm" > "$work_dir/window.ppm"
read -r mean < <(pamsumm -mean -brief "$work_dir/window.ppm")
read -r brightest < <(pamsumm -max -brief "$work_dir/window.ppm")
echo "window pixels: mean $mean, brightest $brightest"
awk -v mean="$mean" -v max="$brightest" 'BEGIN { exit !(mean > 5 && mean < 90 && max > 200) }' || {
    echo "the window does not look painted"
    exit 1
}
EOF

timeout 60 xvfb-run -a -s "-screen 0 1024x960x24" bash "$work_dir/on-display.sh" "$app" "$work_dir"
echo "screenshot: $work_dir/display.png"
