#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. As root it runs apt-get;
# otherwise it prints the one line to run and stops.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ clang-14 libclang-rt-14-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libx11-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
    # reference tools for conformance tests and benchmarks
    ffmpeg mpg123 lame twolame sox imagemagick libjpeg-turbo-progs giflib-tools mjpegtools python3
    # the desktop tests (SDL's X11 message boxes need the core fonts)
    xvfb xdotool x11-apps x11-utils xauth xfonts-base
    # the format check
    clang-format-14
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run this, then try again:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
