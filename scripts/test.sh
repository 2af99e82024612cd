#!/bin/sh
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
./scripts/build.sh
cd "${BUILD_DIR:-build}"
# Every test makes its own temporary root, so they run in parallel.
ctest -j "$(nproc)" --output-on-failure --timeout 900
