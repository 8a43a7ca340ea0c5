#!/usr/bin/env bash
# The entries the Windows zip must hold, one a line, sorted as `unzip -Z1 ... | sort` lists them.
# Usage: zip_entries.sh VERSION
set -euo pipefail
name=ordano-$1-win32
{
  printf '%s\n' "$name/" "$name/README.md" "$name/LICENSE" "$name/ordano-check.exe" \
    "$name/ordano.exe" "$name/licences/"
  for lib in wxWidgets libpng libjpeg-turbo zlib zstd mingw-w64-runtime gcc-runtime; do
    echo "$name/licences/$lib.txt"
  done
} | LC_ALL=C sort
