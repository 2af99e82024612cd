#!/bin/sh
# Starts quellmar on the simulated board from a build made before (the
# second half of scripts/run-sim.sh, which sets up and builds first), in a
# network namespace of its own: loopback is its only network, and with
# QUELLMAR_FAKE_WIFI=1 the fake Wi-Fi daemon's network is a veth pair inside
# it, with the stand-in phone listening at its gateway. No connection, ping
# or announcement of the run reaches an address outside the namespace. A
# second run of the same root is the same unit started twice: it joins the
# first one's namespace, where it finds the remote-control port taken.
#
#   BUILD_DIR         the build (default build)
#   QUELLMAR_ROOT     the simulated board's root (default $BUILD_DIR/sim-root)
#   QUELLMAR_MODEL_ID PRO (default) or LITE
#   QUELLMAR_FAKE_WIFI=1  the fake Wi-Fi daemon and the stand-in phone
#   QUELLMAR_SIM_USB_STICK  the stick's folder ("" starts without one)
#   DISPLAY           a local X display to show it on; without one, Xvfb
set -eu
cd "$(dirname "$0")/.."
SOURCE_DIR=$PWD
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in
/*) BUILD=$BUILD_DIR ;;
*) BUILD=$SOURCE_DIR/$BUILD_DIR ;;
esac
ROOT=${QUELLMAR_ROOT:-$BUILD/sim-root}

# The fake Wi-Fi daemon's network: the scanner's station address and the
# phone's hotspot (its gateway and DHCP server), as the fake reports them.
STATION_ADDRESS=192.168.43.20
PHONE_ADDRESS=192.168.43.1

if [ "${QUELLMAR_SIM_NETNS:-}" != "$ROOT" ]; then
    # Outside the namespace: the root, then the namespace. A user who is
    # not root gets one through a user namespace of its own, in which the
    # user is root for the namespace's network only.
    mkdir -p "$ROOT/etc"
    # A file-backed U-Boot environment for the simulated board, made once.
    if [ ! -f "$ROOT/etc/fw_env.config" ]; then
        printf 'serial=SIM000001\nmodel_id=PRO\nhw_rev=A\nmanufacture_id=SIM\nlcd_en=1\n' > "$ROOT/etc/uboot-env.txt"
        mkenvimage -s 0x4000 -o "$ROOT/etc/uboot-env.bin" "$ROOT/etc/uboot-env.txt"
        echo "$ROOT/etc/uboot-env.bin 0x0 0x4000" > "$ROOT/etc/fw_env.config"
    fi
    # The device variant: QUELLMAR_MODEL_ID=LITE starts the Lite one.
    fw_setenv -c "$ROOT/etc/fw_env.config" model_id "${QUELLMAR_MODEL_ID:-PRO}"
    # The shipped data files, as the device has them below the resources
    # directory (the build stages them in $BUILD/share/quellmar/resources).
    mkdir -p "$ROOT/usr/share/quellmar"
    ln -sfn "$BUILD/share/quellmar/resources" "$ROOT/usr/share/quellmar/resources"
    # The reachability check runs "/bin/ping" below the root: the system's
    # own, which here reaches no further than the namespace.
    mkdir -p "$ROOT/bin"
    [ -e "$ROOT/bin/ping" ] || ln -sfn "$(command -v ping || echo /usr/bin/ping)" "$ROOT/bin/ping"
    # The platform's backup script and /bin/umount as the simulated board
    # has them, below the root.
    mkdir -p "$ROOT/usr/bin"
    ln -sfn "$SOURCE_DIR/scripts/sim-root/usr/bin/backup.sh" "$ROOT/usr/bin/backup.sh"
    ln -sfn "$SOURCE_DIR/scripts/sim-root/bin/umount" "$ROOT/bin/umount"
    # The sounder's program is run as /usr/bin/beep below the root, as every
    # program the device has: the stand-in, which logs each pattern to
    # run/quellmar-sim/beep.log below the root.
    ln -sfn "$SOURCE_DIR/scripts/sim-bin/beep" "$ROOT/usr/bin/beep"
    if [ "${QUELLMAR_FAKE_WIFI:-}" = 1 ] && [ ! -x "$BUILD/tests/fakes/fake-wifi-daemon" ]; then
        echo "QUELLMAR_FAKE_WIFI=1 needs $BUILD/tests/fakes/fake-wifi-daemon, which scripts/run-sim.sh builds" >&2
        exit 1
    fi
    export QUELLMAR_SIM_NETNS="$ROOT" QUELLMAR_ROOT="$ROOT" BUILD_DIR="$BUILD"
    # The first run's shell, when it is still on in a network of its own
    # (a pid of a run long gone may since be another program's).
    FIRST=$(cat "$ROOT/tmp/sim-run/netns.pid" 2> /dev/null || true)
    if [ -n "$FIRST" ] && kill -0 "$FIRST" 2> /dev/null &&
        [ "$(readlink "/proc/$FIRST/ns/net")" != "$(readlink /proc/self/ns/net)" ]; then
        echo "a run of $ROOT is on: this one joins its network" >&2
        export QUELLMAR_SIM_JOINED=1
        if [ "$(id -u)" = 0 ]; then
            exec nsenter -t "$FIRST" -n -- "$0" "$@"
        fi
        exec nsenter -t "$FIRST" -U -n --preserve-credentials -- "$0" "$@"
    fi
    if [ "$(id -u)" = 0 ]; then
        exec unshare --net -- "$0" "$@"
    fi
    exec unshare --net --map-root-user -- "$0" "$@"
fi

# Inside the namespace. The run's own files (the phone's pipe and log, the
# display, quellmar's pid) are below $ROOT/tmp/sim-run, a joining run's in
# a folder of its own there.
SIM_TMP="$ROOT/tmp/sim-run"
PHONE=
if [ -n "${QUELLMAR_SIM_JOINED:-}" ]; then
    SIM_TMP="$SIM_TMP/joined-$$"
    mkdir -p "$SIM_TMP"
else
    rm -rf "$SIM_TMP"
    mkdir -p "$SIM_TMP"
    echo $$ > "$SIM_TMP/netns.pid"
    ip link set lo up
fi
if [ "${QUELLMAR_FAKE_WIFI:-}" = 1 ] && [ -z "${QUELLMAR_SIM_JOINED:-}" ]; then
    # The Wi-Fi link: "wlan0" with the station's address, its peer the
    # phone's side with the hotspot's. The default route leads to the
    # phone, as on the hotspot; a phone without mobile data forwards
    # nothing, so the internet stays unreachable.
    ip link add wlan0 type veth peer name phone0
    ip addr add "$STATION_ADDRESS/24" dev wlan0
    ip addr add "$PHONE_ADDRESS/24" dev phone0
    ip link set phone0 up
    ip link set wlan0 up
    ip route add default via "$PHONE_ADDRESS" dev wlan0
    # The stand-in phone: the tests' phone, on the app's command (8365) and
    # video (8366) ports at the gateway. scripts/sim-phone.sh gives it
    # orders through its input, a pipe below the root; what it receives
    # goes to its log there.
    mkfifo "$SIM_TMP/phone.in"
    /usr/bin/python3 "$SOURCE_DIR/tests/palvek/phone.py" "$PHONE_ADDRESS" 8365 8366 \
        <> "$SIM_TMP/phone.in" > "$SIM_TMP/phone.log" 2>&1 &
    PHONE=$!
fi
# shellcheck disable=SC2317
finish() {
    [ -n "$PHONE" ] && kill "$PHONE" 2> /dev/null
    [ -n "${XVFB:-}" ] && kill "$XVFB" 2> /dev/null
    rm -f "$SIM_TMP/phone.in" "$SIM_TMP/netns.pid"
    return 0
}
trap finish EXIT

export QUELLMAR_BOARD=sim
# The outside programs the device has and a desktop lacks (flash_unlock,
# beep) or must not run for real (sudo for the power commands, systemctl):
# the simulated board's stand-ins come first on PATH. The power commands
# end quellmar as the service manager would (QUELLMAR_SIM_PID).
export PATH="$SOURCE_DIR/scripts/sim-bin:$PATH"
# A USB drive mounted where the device mounts it, /run/media/sda1 below the
# root (QUELLMAR_SIM_USB_STICK= starts without one; Pause pulls it out and
# plugs it in).
export QUELLMAR_SIM_USB_STICK="${QUELLMAR_SIM_USB_STICK-$ROOT/run/media/sda1}"

# A local display is reachable from the namespace through its socket in
# /tmp/.X11-unix; one over the network (ssh -X) is not, so Xvfb stands in.
case "${DISPLAY:-}" in
:*) ;;
*) DISPLAY= ;;
esac
if [ -z "$DISPLAY" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # Xvfb at the device's 1024 by 768, on the first display number from
    # 99 that no server holds (its lock file and socket are shared with the
    # whole machine; only the abstract socket is the namespace's own). A
    # local client outside the namespace reaches it through the socket in
    # /tmp/.X11-unix.
    number=99
    while :; do
        while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
            number=$((number + 1))
        done
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp 2> "$SIM_TMP/xvfb.log" &
        XVFB=$!
        tries=0
        while kill -0 "$XVFB" 2> /dev/null && [ ! -e "/tmp/.X11-unix/X$number" ] && [ "$tries" -lt 100 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -0 "$XVFB" 2> /dev/null && break
        # Another server took the number first: the next one.
        [ "$number" -lt 199 ] || {
            echo "Xvfb did not start: $SIM_TMP/xvfb.log" >&2
            exit 1
        }
        number=$((number + 1))
    done
    DISPLAY=:$number
    echo "Xvfb display $DISPLAY: DISPLAY=$DISPLAY xdotool key Return; DISPLAY=$DISPLAY import -window root shot.png"
fi
export DISPLAY SIM_TMP

echo "quellmar on the simulated board; root $ROOT, log $ROOT/home/dunlith/logs/quellmar.log"
[ -z "$PHONE" ] || echo "stand-in phone at $PHONE_ADDRESS: scripts/sim-phone.sh, log $SIM_TMP/phone.log"

# quellmar as a child, so that the phone and Xvfb are ended after it;
# SIGTERM, SIGINT and SIGHUP to this script shut it down in order.
# "systemctl restart quellmar" (after a successful restore, for one) leaves
# the file QUELLMAR_SIM_RESTART names: quellmar is then started again, as
# the device's service manager would.
QUELLMAR="$BUILD/src/quellmar"
export QUELLMAR_SIM_RESTART="$SIM_TMP/restart"
start_app() {
    if [ "${QUELLMAR_FAKE_WIFI:-}" = 1 ]; then
        # The Wi-Fi daemon is the tests' fake (five networks), on a private
        # bus that quellmar takes for the system bus; the bus ends with
        # quellmar and the fake with the bus.
        export FAKE_WIFI="$BUILD/tests/fakes/fake-wifi-daemon"
        # shellcheck disable=SC2016
        dbus-run-session -- sh -c 'export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"; "$FAKE_WIFI" &
            echo $$ > "$SIM_TMP/quellmar.pid"; QUELLMAR_SIM_PID=$$ exec "$0" "$@"' "$QUELLMAR" "$@" &
    else
        # shellcheck disable=SC2016
        sh -c 'echo $$ > "$SIM_TMP/quellmar.pid"; QUELLMAR_SIM_PID=$$ exec "$0" "$@"' "$QUELLMAR" "$@" &
    fi
    APP=$!
}
# The signal goes to quellmar itself (the bus's session passes none on).
# shellcheck disable=SC2317
stop() {
    rm -f "$QUELLMAR_SIM_RESTART"
    [ -s "$SIM_TMP/quellmar.pid" ] && kill -TERM "$(cat "$SIM_TMP/quellmar.pid")" 2> /dev/null
    return 0
}
trap stop TERM INT HUP
status=0
while :; do
    rm -f "$QUELLMAR_SIM_RESTART"
    start_app "$@"
    while :; do
        wait "$APP" && status=0 || status=$?
        kill -0 "$APP" 2> /dev/null || break
    done
    [ -e "$QUELLMAR_SIM_RESTART" ] || break
    echo "simulated board: restarting quellmar" >&2
done
exit "$status"
