#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages, skipping
# what is already present. Safe to run again and again.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev libopencv-dev libraw-dev libjpeg-dev libpng-dev libssl-dev libstb-dev libspdlog-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-onnx python3-numpy
  libdlib-dev libdlib-data libxxhash-dev
  clang-14 libclang-rt-14-dev clang-format-14
  qt6-qpa-plugins xvfb xauth procps
  fonts-noto-cjk openssl ca-certificates xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The program's dark style sheet comes from Debian's python3-qdarkstyle (MIT).
# Installing that package would pull in PyQt5, so only its dark theme (the
# style sheet, its pictures and their resource list) is unpacked from the
# package file. Without it the program starts with the default look.
DARK_STYLE_DIR=/usr/local/share/halvo-deps/qdarkstyle
if [ ! -f "$DARK_STYLE_DIR/dark/darkstyle.qss" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  chmod 755 "$tmp"
  if (cd "$tmp" && apt-get download python3-qdarkstyle >/dev/null 2>&1 ||
        { $SUDO apt-get update -qq && apt-get download python3-qdarkstyle >/dev/null 2>&1; }); then
    dpkg-deb -x "$tmp"/python3-qdarkstyle_*.deb "$tmp/x"
    $SUDO mkdir -p "$DARK_STYLE_DIR"
    $SUDO cp -r "$tmp/x/usr/lib/python3/dist-packages/qdarkstyle/dark" "$DARK_STYLE_DIR/"
    $SUDO cp "$tmp/x/usr/share/doc/python3-qdarkstyle/copyright" "$DARK_STYLE_DIR/"
    echo "Dark style sheet unpacked into $DARK_STYLE_DIR"
  else
    echo "python3-qdarkstyle could not be downloaded: the program will use the default look"
  fi
fi
