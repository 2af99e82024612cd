#!/bin/sh
# Orders for the stand-in phone of the desktop run (QUELLMAR_FAKE_WIFI=1):
# one message, as the phone app sends it, on the command channel (port
# 8365) or the video channel (8366). The scanner's answers, and the bytes of
# a video it sends, are reported in the phone's log, one JSON line each.
#
#   scripts/sim-phone.sh cmd '{"cmd":"SetGUID","value":"cow-17"}'
#   scripts/sim-phone.sh video '{"cmd":"ListVideos"}'
#   scripts/sim-phone.sh log          # what the phone received so far
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in
/*) BUILD=$BUILD_DIR ;;
*) BUILD=$PWD/$BUILD_DIR ;;
esac
RUN="${QUELLMAR_ROOT:-$BUILD/sim-root}/tmp/sim-run"
usage() {
    echo "usage: $0 cmd|video JSON-OBJECT  |  $0 log" >&2
    exit 2
}
[ $# -ge 1 ] || usage
if [ "$1" = log ]; then
    exec cat "$RUN/phone.log"
fi
[ $# -eq 2 ] || usage
case "$1" in
cmd | video) ;;
*) usage ;;
esac
if [ ! -p "$RUN/phone.in" ]; then
    echo "no stand-in phone runs (start with QUELLMAR_FAKE_WIFI=1 scripts/run-sim.sh)" >&2
    exit 1
fi
# One line the phone can read: a JSON object, checked here, since the
# phone ends at a line it cannot parse.
/usr/bin/python3 -c '
import json, sys
message = json.loads(sys.argv[2])
if not isinstance(message, dict):
    raise SystemExit("the message is a JSON object")
print(json.dumps({"ch": sys.argv[1], "send": message}, separators=(",", ":")))
' "$1" "$2" > "$RUN/phone.in"
