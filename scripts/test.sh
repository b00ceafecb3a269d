#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite in four builds:
# - the normal build, every test;
# - the portable-only (ARM-like) build, the tests labelled "portable";
# - AddressSanitizer with UndefinedBehaviorSanitizer, the tests labelled
#   "sanitize" (damaged input, bounds, lifetimes);
# - ThreadSanitizer, the codec's threaded frame tests (label "tsan").
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
scripts/check-format.sh
(cd build && ctest --output-on-failure -j8 --timeout 600)

scripts/setup.sh build-portable -DVANTLE_PORTABLE_ONLY=ON -DVANTLE_BUILD_BENCH=OFF
(cd build-portable && ctest --output-on-failure -j8 --timeout 600 -L portable)

scripts/setup.sh build-asan -DVANTLE_SANITIZE=address -DVANTLE_BUILD_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j8 --timeout 900 -L sanitize)

BUILD_TARGETS="codec_frame_tests" scripts/setup.sh build-tsan -DVANTLE_SANITIZE=thread -DVANTLE_BUILD_BENCH=OFF
(cd build-tsan && ctest --output-on-failure -j8 --timeout 900 -L tsan)
