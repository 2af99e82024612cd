#!/bin/sh
# Sets up, builds and starts quellmar on the simulated board, on the local
# display or, when there is none, under Xvfb at 1024x768.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
./scripts/build.sh -DQUELLMAR_BUILD_TESTS=OFF -DQUELLMAR_BUILD_BENCHMARKS=OFF
BUILD_DIR=${BUILD_DIR:-build}
ROOT=${QUELLMAR_ROOT:-$PWD/$BUILD_DIR/sim-root}
mkdir -p "$ROOT/etc"
# A file-backed U-Boot environment for the simulated board, made once.
if [ ! -f "$ROOT/etc/fw_env.config" ]; then
    printf 'serial=SIM000001\nmodel_id=PRO\nhw_rev=A\nmanufacture_id=SIM\nlcd_en=1\n' > "$ROOT/etc/uboot-env.txt"
    mkenvimage -s 0x4000 -o "$ROOT/etc/uboot-env.bin" "$ROOT/etc/uboot-env.txt"
    echo "$ROOT/etc/uboot-env.bin 0x0 0x4000" > "$ROOT/etc/fw_env.config"
fi
# The shipped data files, as the device has them below the resources
# directory (the build stages them in $BUILD_DIR/resources).
mkdir -p "$ROOT/usr/share/quellmar"
ln -sfn "$PWD/$BUILD_DIR/resources" "$ROOT/usr/share/quellmar/resources"
export QUELLMAR_ROOT="$ROOT"
export QUELLMAR_BOARD=sim
echo "quellmar on the simulated board; root $ROOT, log $ROOT/home/dunlith/logs/quellmar.log"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$BUILD_DIR/src/quellmar" "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD_DIR/src/quellmar" "$@"
