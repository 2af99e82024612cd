#!/bin/sh
# Runs a command on an X server of its own. The server picks a free display
# number itself and writes it out (-displayfd), so tests that start servers
# side by side never race for one, as "xvfb-run -a" can.
set -eu
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r display <"$dir/display" || { cat "$dir/xvfb.log" >&2; exit 1; }
DISPLAY=":$display" "$@"
