#!/usr/bin/env bash
# What the Standalone app's window costs: starts the built app on a virtual X display (Xvfb) with a
# small window manager (twm, so that the window can be minimised as on a desktop), waits for the
# "Skelland" window, and prints the process's CPU share over a stretch of seconds with the window open,
# minimised (iconified) and open again, with each busy thread's share. The share comes from the
# process's own threads' time on a CPU (/proc/PID/task/*/schedstat, in nanoseconds: a thread that ends
# during a measurement is not counted), so whatever else runs on the machine does not count; run it on
# a quiet machine all the same, since a busy one slows the frames down.
#   window-cpu.sh <Standalone app> [seconds per measurement, default 10]
# Needs xvfb-run (xvfb, xauth), xdotool, xprop (x11-utils) and twm; scripts/run.sh installs them.
set -euo pipefail

app="$(realpath "$1")"
seconds="${2:-10}"

if [ ! -r /proc/self/schedstat ]; then
    echo "this kernel keeps no /proc/PID/schedstat (CONFIG_SCHED_INFO), which the shares are read from" >&2
    exit 1
fi
for tool in xvfb-run xdotool xprop twm; do
    if ! command -v "$tool" > /dev/null; then
        echo "$tool is not installed (Debian: xvfb xauth xdotool x11-utils twm)" >&2
        exit 1
    fi
done

work_dir="$(mktemp -d)"
trap 'rm -rf "$work_dir"' EXIT
mkdir -p "$work_dir/home"

# twm's settings (tools/window/twmrc): new windows appear where they ask to be, without waiting for a
# click to place them; the server's built-in font serves the titles, since Xvfb alone has no other.
cp "$(dirname "$(realpath "$0")")/twmrc" "$work_dir/twmrc"

cat > "$work_dir/on-display.sh" << 'EOF_DISPLAY'
set -euo pipefail
app="$1"
seconds="$2"
work_dir="$3"
export HOME="$work_dir/home" # the app keeps its audio settings there, not in the user's home

LC_ALL=C twm -f "$work_dir/twmrc" > "$work_dir/twm.log" 2>&1 &
twm_pid=$!
"$app" > "$work_dir/app.log" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" "$twm_pid" 2> /dev/null || true' EXIT

window=""
for _ in $(seq 1 150); do
    window="$(xdotool search --onlyvisible --name '^Skelland$' 2> /dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    if ! kill -0 "$app_pid" 2> /dev/null; then
        echo "the app exited before showing its window:" >&2
        cat "$work_dir/app.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "no window named Skelland appeared within 15 s" >&2
    exit 1
fi
sleep 2 # let start-up finish

thread_times() { # one line per thread: its id, its time on a CPU so far in nanoseconds, and its name
    local task
    for task in /proc/"$app_pid"/task/*; do
        local cpu_ns
        cpu_ns="$(cut -d' ' -f1 "$task/schedstat" 2> /dev/null)" || continue # the thread has ended
        echo "${task##*/} ${cpu_ns} $(cat "$task/comm" 2> /dev/null)"
    done
}
measure() { # prints the CPU share in percent of one core over the measurement; each thread's in threads
    local before after
    before="$(thread_times)"
    sleep "$seconds"
    after="$(thread_times)"
    printf '%s\n--\n%s\n' "$before" "$after" | awk -v s="$seconds" '
        $0 == "--" { after = 1; next }
        !after { before[$1] = $2; next }
        { name = $3; for (i = 4; i <= NF; ++i) name = name " " $i
          share[name] += ($2 - before[$1]) / 1e7 / s }
        END { for (n in share) if (share[n] >= 0.05) printf "%.2f\t%s %.1f %%\n", share[n], n, share[n] }' |
        sort -rn | cut -f2 | paste -sd, - | sed 's/,/, /g' > "$work_dir/threads"
    printf '%s\n--\n%s\n' "$before" "$after" | awk -v s="$seconds" '
        $0 == "--" { after = 1; next }
        !after { before[$1] = $2; next }
        { total += $2 - before[$1] }
        END { printf "%.2f", total / 1e7 / s }'
}
window_state() {
    xprop -id "$window" WM_STATE 2> /dev/null | sed -n 's/.*window state: //p'
}

open_share="$(measure)"
echo "window open:       ${open_share} % of one core over ${seconds} s (state: $(window_state); goal: at most 3 %)"
echo "  by thread: $(cat "$work_dir/threads")"

xdotool windowminimize "$window"
for _ in $(seq 1 50); do
    [ "$(window_state)" = "Iconic" ] && break
    sleep 0.1
done
if [ "$(window_state)" != "Iconic" ]; then
    echo "the window did not minimise (state: $(window_state))" >&2
    exit 1
fi
sleep 1
hidden_share="$(measure)"
echo "window minimised:  ${hidden_share} % of one core over ${seconds} s (state: $(window_state); goal: at most 0.5 %)"
echo "  by thread: $(cat "$work_dir/threads")"

xdotool windowmap "$window"
for _ in $(seq 1 50); do
    [ "$(window_state)" = "Normal" ] && break
    sleep 0.1
done
sleep 1
again_share="$(measure)"
echo "window open again: ${again_share} % of one core over ${seconds} s (state: $(window_state); goal: at most 3 %)"
echo "  by thread: $(cat "$work_dir/threads")"
EOF_DISPLAY

timeout $((3 * seconds + 60)) xvfb-run -a -s "-screen 0 1024x960x24" bash "$work_dir/on-display.sh" "$app" "$seconds" "$work_dir"
