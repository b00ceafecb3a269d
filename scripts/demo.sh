#!/usr/bin/env bash
# Sets up, builds and runs the demo: the whole module as a person would use
# it, played by the host program from demo/demo.jsonl on a fresh persistent
# directory (see demo/run_demo.sh). It prints a line for each reply and file
# it checked and where each file is, and exits non-zero when a step failed.
#   scripts/demo.sh            (the files go to demo-output/, or to $DEMO_OUT)
set -euo pipefail
cd "$(dirname "$0")/.."

# Only the host program: the demo's checks use ffmpeg and ffprobe, not the
# project's tests or benchmarks.
BUILD_TARGETS=vantle_host scripts/setup.sh build
out="${DEMO_OUT:-demo-output}"
rm -rf "$out"
exec demo/run_demo.sh build/host/vantle_host "$out"
