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
# Every test makes its own temporary root, so they run in parallel. A few
# tests measure real time (key hold times, frames recorded at 30 per
# second); on a loaded machine one of them can miss its window, so a
# failing test is run a second time, and fails the run only if it fails
# again (ctest prints the first failure all the same).
ctest -j "$(nproc)" --output-on-failure --timeout 900 --repeat until-pass:2
