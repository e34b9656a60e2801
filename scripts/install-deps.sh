#!/usr/bin/env bash
# Installs every Debian package Twinfold needs to build, run, test and benchmark.
# Idempotent and non-interactive; nothing is downloaded from anywhere but Debian's archive.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format
  # core libraries
  libpugixml-dev libsodium-dev libsmbclient-dev
  libsystemd-dev   # sd-bus: desktop notices of runs without a window
  # GUI and updater (Qt 6 Widgets, Network; JPEG and GIF plugins ship with qtbase)
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core imagemagick
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  samba smbclient iproute2 rsync unison time bc
  strace    # the updater's tests kill it at chosen file-system calls
  desktop-file-utils
  dpkg-dev file   # the Debian package: cpack runs dpkg-shlibdeps and file on the programs
  systemd   # systemd-analyze: the scheduled starts' unit files and calendar days
  dbus-daemon   # a session bus of its own for the tests of desktop notices
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
as_root apt-get update
as_root apt-get install -y --no-install-recommends "${missing[@]}"
