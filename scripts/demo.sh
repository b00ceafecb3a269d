#!/usr/bin/env bash
# Sets up, builds and runs the demo: a page script played through the host
# program against a fresh persistent directory.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
out="${DEMO_OUT:-demo-output}"
rm -rf "$out" && mkdir -p "$out/persistent"
build/host/vantle_host --persistent-dir "$out/persistent" --view 640x480 --script demo/demo.jsonl \
  | tee "$out/replies.jsonl"
echo "demo: replies in $out/replies.jsonl, files in $out/persistent"
