#!/bin/sh
# Sets up, builds and starts quellmar on the simulated board, on the local
# display or, when there is none, under Xvfb at 1024x768.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
# The compile options are the test command's, so that after it nothing is
# compiled again (only the tests are left out of the build).
./scripts/build.sh -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror \
    -DQUELLMAR_BUILD_TESTS=OFF -DQUELLMAR_BUILD_BENCHMARKS=OFF
BUILD_DIR=${BUILD_DIR:-build}
ROOT=${QUELLMAR_ROOT:-$PWD/$BUILD_DIR/sim-root}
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
# directory (the build stages them in $BUILD_DIR/share/quellmar/resources).
mkdir -p "$ROOT/usr/share/quellmar"
ln -sfn "$PWD/$BUILD_DIR/share/quellmar/resources" "$ROOT/usr/share/quellmar/resources"
# The reachability check runs "/bin/ping" below the root: the system's own.
mkdir -p "$ROOT/bin"
[ -e "$ROOT/bin/ping" ] || ln -sfn "$(command -v ping || echo /usr/bin/ping)" "$ROOT/bin/ping"
export QUELLMAR_ROOT="$ROOT"
export QUELLMAR_BOARD=sim
# The outside programs the device has and a desktop lacks (flash_unlock,
# beep) or must not run for real (sudo for the power commands, systemctl):
# the simulated board's stand-ins come first on PATH. The power commands
# end quellmar as the service manager would (QUELLMAR_SIM_PID).
export PATH="$PWD/scripts/sim-bin:$PATH"
# The platform's backup script and /bin/umount as the simulated board has
# them, below the root, and a USB drive mounted where the device mounts its
# first partition, $ROOT/run/media/sda1, so that Backup, Restore, Export and
# the update all find it (QUELLMAR_SIM_USB_STICK= starts without one).
mkdir -p "$ROOT/usr/bin" "$ROOT/bin"
ln -sfn "$PWD/scripts/sim-root/usr/bin/backup.sh" "$ROOT/usr/bin/backup.sh"
ln -sfn "$PWD/scripts/sim-root/bin/umount" "$ROOT/bin/umount"
export QUELLMAR_SIM_USB_STICK="${QUELLMAR_SIM_USB_STICK-$ROOT/run/media/sda1}"
# "systemctl restart quellmar" (after a restore, for one) leaves this file:
# quellmar is then started again, as the device's service manager would.
export QUELLMAR_SIM_RESTART="$ROOT/run/quellmar-sim.restart"
mkdir -p "$ROOT/run"
rm -f "$QUELLMAR_SIM_RESTART"
echo "quellmar on the simulated board; root $ROOT, log $ROOT/home/dunlith/logs/quellmar.log"
# QUELLMAR_FAKE_WIFI=1: the Wi-Fi daemon is the tests' fake (five networks),
# on a private bus that quellmar takes for the system bus; the bus ends with
# quellmar and the fake with the bus. The fake is built with the tests.
# quellmar runs until it ends without a restart asked for; the stand-ins
# stop it by its process id (QUELLMAR_SIM_PID).
# shellcheck disable=SC2016
RUN='while :; do
    rm -f "$QUELLMAR_SIM_RESTART"
    sh -c "QUELLMAR_SIM_PID=\$\$ exec \"\$0\" \"\$@\"" "$0" "$@" && status=0 || status=$?
    [ -e "$QUELLMAR_SIM_RESTART" ] || exit "$status"
    echo "simulated board: restarting quellmar" >&2
done'
if [ "${QUELLMAR_FAKE_WIFI:-}" = 1 ]; then
    FAKE_WIFI="$PWD/$BUILD_DIR/tests/fakes/fake-wifi-daemon"
    if [ ! -x "$FAKE_WIFI" ]; then
        echo "QUELLMAR_FAKE_WIFI=1 needs $FAKE_WIFI: build the tests first (scripts/test.sh)" >&2
        exit 1
    fi
    export FAKE_WIFI
    # shellcheck disable=SC2016
    RUN='export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"; "$FAKE_WIFI" & '"$RUN"
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        exec dbus-run-session -- sh -c "$RUN" "$BUILD_DIR/src/quellmar" "$@"
    fi
    exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- sh -c "$RUN" "$BUILD_DIR/src/quellmar" "$@"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec sh -c "$RUN" "$BUILD_DIR/src/quellmar" "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c "$RUN" "$BUILD_DIR/src/quellmar" "$@"
