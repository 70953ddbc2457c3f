#!/usr/bin/env bash
# Installs every Debian package that building, testing and playing Kesto needs.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  binutils                # strip: ktpack bundle strips the engine, a test strips a copy
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libsdl2-dev
  libx11-dev libxext-dev   # shaped windows and window drags on X11
  libfreetype-dev libfontconfig-dev
  fonts-ipafont-gothic fonts-ipafont-mincho   # free Japanese faces the Windows face names map to
  libvorbis-dev
  liblua5.4-dev           # benchmark only: the interpreter is measured against Lua
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
