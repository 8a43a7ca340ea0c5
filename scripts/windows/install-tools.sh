#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its tests need: the mingw-w64 cross
# compilers (i686 for the program, x86_64 for the test builds that Wine runs), Wine, the
# resource tools and the X helpers. Safe to run again: it only asks apt for what is missing.
set -euo pipefail

# Only the 64-bit Wine: machines of this kind cannot execute 32-bit Linux code, which the
# 32-bit Wine (wine32:i386) needs.
packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-i686-dev mingw-w64-x86-64-dev libz-mingw-w64-dev
  cmake ninja-build make pkg-config dpkg-dev file xz-utils
  googletest
  wine wine64
  xvfb xauth x11-utils
  python3 python3-pefile python3-xlib
)

"$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh" "${packages[@]}"
