#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its tests need: the mingw-w64 cross
# compilers (i686 for the program, x86_64 for the test builds that Wine runs), Wine, the
# resource tools and the X helpers. Safe to run again: it only asks apt for what is missing.
set -euo pipefail

# Both Wines: the 32-bit one (wine32:i386) runs the shipped 32-bit programs where the machine
# can execute 32-bit code, the 64-bit one runs their 64-bit twin where it cannot;
# scripts/test-windows.sh finds out which by running a program.
packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-i686-dev mingw-w64-x86-64-dev libz-mingw-w64-dev
  cmake ninja-build make pkg-config dpkg-dev file xz-utils
  googletest
  wine wine64 wine32:i386
  xvfb xauth x11-utils
  python3 python3-pefile python3-xlib
)

# wine32 comes from the i386 half of the archive; install-deps.sh updates the package lists
# whenever something is missing, so they then include it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
fi

"$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh" "${packages[@]}"
