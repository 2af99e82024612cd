#!/bin/sh
# Sets up, builds and starts quellmar on the simulated board, on the local
# display or, when there is none, under Xvfb at 1024x768, in a network
# namespace of its own (scripts/sim-launch.sh, which starts it from the
# build this makes).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
# The compile options are the test command's, so that after it nothing is
# compiled again (only the tests are left out of the build).
./scripts/build.sh -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror \
    -DQUELLMAR_BUILD_TESTS=OFF -DQUELLMAR_BUILD_BENCHMARKS=OFF
exec ./scripts/sim-launch.sh "$@"
