#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine (once; quiet when
# everything is there), then configures and builds.
#   scripts/setup.sh [BUILD_DIR [extra cmake options...]]
# The build runs as many jobs as the machine has processors (nproc), or
# VANTLE_JOBS when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libyuv-dev libgif-dev libspeexdsp-dev libboost-dev
          nlohmann-json3-dev googletest libgtest-dev libbenchmark-dev ffmpeg
          clang-format)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# BUILD_TARGETS (space-separated) limits the build to those targets.
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j"${VANTLE_JOBS:-$(nproc)}" "${targets[@]}" -- --no-print-directory
