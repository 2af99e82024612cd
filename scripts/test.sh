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
# Three tests a core: the suite's tests spend about a third of their time on
# a core (930 s of CPU in 2 500 s, most waiting for a program, a file's sync
# or a timer), so one a core left two cores idle most of a run, 21 minutes
# of tests there. A test that keeps a core busy most of its run takes the
# three slots of that core (its PROCESSORS: the walks, the guest, the Lua
# sandbox's bounds), and the longest start first (their COST).
ctest -j "$(($(nproc) * 3))" --output-on-failure --timeout 900
