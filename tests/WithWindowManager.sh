#!/usr/bin/env bash
# Runs a command on the current X display with the small window manager twm beside it, as a desktop has
# one (windows can then be minimised). Meant to run inside xvfb-run.
#   WithWindowManager.sh <command> [arguments...]
set -euo pipefail

# twm's settings, shared with tools/window/window-cpu.sh: new windows appear where they ask to be,
# without waiting for a click to place them; the server's built-in font serves the titles.
config="$(dirname "$(realpath "$0")")/../tools/window/twmrc"

LC_ALL=C twm -f "$config" > /dev/null 2>&1 &
twm_pid=$!
trap 'kill "$twm_pid" 2> /dev/null || true' EXIT
sleep 1 # twm takes the display over
if ! kill -0 "$twm_pid" 2> /dev/null; then
    echo "twm did not start (Debian: twm)" >&2
    exit 1
fi

SKELLAND_EXPECT_WINDOW_MANAGER=1 "$@"
