#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages, skipping
# what is already present. Safe to run again and again.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev libopencv-dev libraw-dev libjpeg-dev libssl-dev libstb-dev libspdlog-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-onnx python3-numpy
  libdlib-dev libdlib-data
  clang-14 libclang-rt-14-dev
  fonts-noto-cjk
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
