#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, then the
# portable-only (ARM-like) build of the codec.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
(cd build && ctest --output-on-failure -j8 --timeout 600)

scripts/setup.sh build-portable -DVANTLE_PORTABLE_ONLY=ON -DVANTLE_BUILD_BENCH=OFF
(cd build-portable && ctest --output-on-failure -j8 --timeout 600 -L portable)
