#!/usr/bin/env bash
# Debian's jalv (the LV2 reference host, console) reads the built LV2 bundle's description, runs it on a
# JACK server with the dummy driver (no audio device) and sets each of the six control ports by symbol,
# in the plug-in's units, three on its command line and three from its console; its list of controls
# shows them set. jalv has no way to show what the plug-in does with them (no audio here, and the
# plug-in reports nothing back): the liblilv host tests check that the plug-in follows its ports.
#   JalvTest.sh <folder holding Skelland.lv2> <work dir>
# Exits 77 (skipped) where jalv or jackd is not installed (Debian: jalv jackd2).
set -euo pipefail

lv2_dir="$(cd "$1" && pwd)"
work_dir="$2"
for program in jalv jackd; do
    if ! command -v "$program" > /dev/null; then
        echo "$program is not installed (Debian: jalv jackd2): skipped"
        exit 77
    fi
done
rm -rf "$work_dir"
mkdir -p "$work_dir"

# A JACK server of our own, by name, so that a user's server is left alone.
export JACK_DEFAULT_SERVER="skelland-jalv-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$lv2_dir"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$work_dir/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2> /dev/null || true; wait "$jackd_pid" 2> /dev/null || true' EXIT
sleep 2

# Three ports set on the command line, three from the console, then the list of all six.
{
    printf 'humidity = 35\ndistance_att = 6\ngain = -12\ncontrols\n'
    sleep 2
} | timeout 30 jalv -c distance=2000 -c temperature=95 -c dry_wet=50 urn:brantock:skelland \
    > "$work_dir/jalv.log" 2>&1 || true
cat "$work_dir/jalv.log"

status=0
for expected in "distance = 2000.000000" "temperature = 95.000000" "humidity = 35.000000" \
                "distance_att = 6.000000" "dry_wet = 50.000000" "gain = -12.000000"; do
    if ! tail -n 7 "$work_dir/jalv.log" | grep -q "$expected"; then
        echo "jalv does not list '$expected' after setting it"
        status=1
    fi
done
if grep -qi "error\|unknown\|failed" "$work_dir/jalv.log"; then
    echo "jalv reported an error"
    status=1
fi
exit "$status"
