#!/bin/sh
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
# The build has no debug information (it only slows the build down here)
# and turns warnings into errors.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
./scripts/check-format.sh
./scripts/build.sh -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror \
    -DQUELLMAR_BUILD_TESTS=ON -DQUELLMAR_BUILD_BENCHMARKS=ON
cd "${BUILD_DIR:-build}"
# Every test makes its own temporary root, so they run in parallel. Tests
# wait for the events they check with bounds generous for a loaded 2-core
# machine, so a failing test is a fault: none is run a second time.
ctest -j "$(nproc)" --output-on-failure --timeout 900
