#!/bin/sh
# Runs a command on an X server of its own, on the first display number from
# $QUELLMAR_TEST_DISPLAY (100 unless set) that no server holds. Servers side
# by side may try one number at once: the lock file decides (the server that
# loses it ends), and the loser tries the next, as the walks' servers do.
# Not -displayfd: its choice starts from 0, and a display a user keeps below
# the first number is left alone only this way.
set -eu
first=${QUELLMAR_TEST_DISPLAY:-100}
case "$first" in '' | *[!0-9]*) echo "QUELLMAR_TEST_DISPLAY is not a display number: $first" >&2; exit 1 ;; esac
dir=$(mktemp -d)
xvfb=
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
holds() {
    [ -S "/tmp/.X11-unix/X$1" ] && [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$xvfb" ]
}
number=$first
while [ "$number" -lt $((first + 300)) ]; do
    if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
        number=$((number + 1))
        continue
    fi
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp 2>"$dir/xvfb.log" &
    xvfb=$!
    # Up to 20 s for a server on a loaded machine to take its lock and socket.
    tries=0
    while kill -0 "$xvfb" 2>/dev/null && ! holds "$number" && [ "$tries" -lt 400 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    if kill -0 "$xvfb" 2>/dev/null && holds "$number"; then
        DISPLAY=":$number" "$@"
        exit $?
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
    number=$((number + 1))
done
cat "$dir/xvfb.log" >&2
echo "no free X display from :$first" >&2
exit 1
