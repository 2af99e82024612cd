#!/bin/sh
# Installs everything the build, the simulated board and the tests need on
# Debian 12. Safe to run again: apt-get skips what is already there.
set -eu

PACKAGES="
 build-essential cmake ninja-build pkg-config git ca-certificates
 qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5charts5-dev
 qtconnectivity5-dev qtmultimedia5-dev libqt5multimedia5-plugins
 libqt5sql5-sqlite libqt5serialport5-dev
 libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
 gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
 gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-tools
 liblua5.4-dev libssl-dev libgpiod-dev libspdlog-dev libfmt-dev libtag1-dev
 libcurl4-openssl-dev zlib1g-dev libsqlite3-dev sqlite3
 libubootenv-tool u-boot-tools linux-headers-amd64 kmod
 xvfb xauth dbus ffmpeg poppler-utils libbenchmark-dev fonts-dejavu-core
 fonts-liberation
 qemu-system-x86 busybox-static cpio clang-format linux-source-6.1 qpdf
 libarmnn-dev libarmnntfliteparser-dev libarmnn-cpuref-backend22
 flatbuffers-compiler python3-flatbuffers libflatbuffers-dev
 libjpeg-turbo-progs libimage-exiftool-perl
 xdotool imagemagick tesseract-ocr tesseract-ocr-eng p7zip-full iputils-ping iproute2 python3 iperf3
 strace
 python3-botocore python3-dbusmock python3-cryptography
"

missing=""
# Node.js with npm for the tests' object store (s3rver). A Node.js that
# brings its own npm (the NodeSource build) counts as both.
if ! command -v npm >/dev/null 2>&1; then
    missing="nodejs npm"
fi
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# The object store the cloud tests upload to, at the versions of its lock
# file, installed below the tests (node_modules is not committed); again
# only when the lock file changed.
S3RVER_DIR="$(dirname "$0")/../tests/cloud/s3rver"
if [ ! -f "$S3RVER_DIR/node_modules/.package-lock.json" ] ||
    [ "$S3RVER_DIR/package-lock.json" -nt "$S3RVER_DIR/node_modules/.package-lock.json" ]; then
    (cd "$S3RVER_DIR" && npm ci --no-audit --no-fund --loglevel=error)
fi
