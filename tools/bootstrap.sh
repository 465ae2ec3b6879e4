#!/usr/bin/env bash
# Installs, only when missing, everything the build, the tests and the game need (Debian).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libogg-dev libvorbis-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgtk-3-dev libpixman-1-dev libx11-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth x11-apps x11-utils xdotool imagemagick python3 openbox gdb
  libx11-dev libxtst-dev xfonts-base
  fonts-ipafont-gothic fonts-ipafont-mincho
  sox espeak-ng ffmpeg
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
