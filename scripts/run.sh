#!/usr/bin/env bash
# Installs what is needed, builds, and starts Twinfold.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec "${TWINFOLD_BUILD_DIR:-build}/Twinfold" "$@"
