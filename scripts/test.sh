#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (CI runs this):
# - the style check and the rule that module code opens files only through
#   the persistent-path mapping;
# - the normal build, every test;
# - the portable-only (ARM-like) build, the tests labelled "portable";
# - AddressSanitizer with UndefinedBehaviorSanitizer, every test;
# - ThreadSanitizer, every test not labelled "single_threaded".
# Warnings are errors in every build, and a run that selects no test fails.
# Builds and test runs use as many jobs as the machine has processors
# (nproc), or VANTLE_JOBS when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."

export CI="${CI:-true}"  # outside readers (ffmpeg, ffprobe) must be there
export VANTLE_JOBS="${VANTLE_JOBS:-$(nproc)}"
run_tests() {  # run_tests NAME BUILD_DIR [ctest options...]
  local name="$1" dir="$2"
  shift 2
  echo "=== tests: $name"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$VANTLE_JOBS" --timeout 900 "$@")
}

scripts/setup.sh build -DVANTLE_WERROR=ON
scripts/check-format.sh
scripts/check-file-opens.sh
run_tests "normal build, every test" build

scripts/setup.sh build-portable -DVANTLE_WERROR=ON -DVANTLE_PORTABLE_ONLY=ON -DVANTLE_BUILD_BENCH=OFF
run_tests "portable-only build, label portable" build-portable -L portable

scripts/setup.sh build-asan -DVANTLE_WERROR=ON -DVANTLE_SANITIZE=address
run_tests "AddressSanitizer + UBSan, every test" build-asan

scripts/setup.sh build-tsan -DVANTLE_WERROR=ON -DVANTLE_SANITIZE=thread -DVANTLE_BUILD_BENCH=OFF
run_tests "ThreadSanitizer, every test not labelled single_threaded" build-tsan -LE single_threaded
