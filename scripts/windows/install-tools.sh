#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its tests need: the i686 mingw-w64
# cross compiler, Wine (32-bit, so the i386 architecture), resource tools and the X helpers.
# Safe to run again: it only asks apt for what is missing.
set -euo pipefail

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  mingw-w64-i686-dev libz-mingw-w64-dev
  cmake ninja-build make pkg-config dpkg-dev file xz-utils
  googletest
  wine wine32:i386 wine64
  xvfb xauth x11-utils
  icoutils python3 python3-pefile python3-xlib
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

export DEBIAN_FRONTEND=noninteractive
updated=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  as_root apt-get update -q
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" = 1 ] || as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
