#!/usr/bin/env bash
# Builds Twinfold and draws every window, on the offscreen platform, into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build_dir=${TWINFOLD_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --target twinfold_screenshots -j"$(nproc)"
QT_QPA_PLATFORM=offscreen "$build_dir/twinfold_screenshots" docs/screenshots
