#!/usr/bin/env bash
# Installs what is needed, builds the programs and makes the Debian package from the same
# install rules as "cmake --install". Prints the path of the .deb on the last line.
# The build goes to build-deb/ (or $TWINFOLD_PACKAGE_BUILD_DIR), without tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >&2
build_dir=${TWINFOLD_PACKAGE_BUILD_DIR:-build-deb}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTWINFOLD_BUILD_TESTS=OFF -DTWINFOLD_BUILD_BENCH=OFF >&2
cmake --build "$build_dir" -j"$(nproc)" >&2
output=$(cd "$build_dir" && cpack -G DEB)
echo "$output" >&2
package=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$output" | tail -n1)
if [ -z "$package" ] || [ ! -f "$package" ]; then
  echo "package.sh: cpack did not report the package it made" >&2
  exit 1
fi
echo "$package"
