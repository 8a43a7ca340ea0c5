#!/usr/bin/env bash
# Packs the Windows build as ordano-<version>-win32.zip: the dialog program, the command,
# README.md and LICENSE, inside one folder of the same name so that unpacking makes no mess.
# The programs link their libraries statically, so licences/ carries the licence texts those
# libraries ask a binary distribution to include: Debian's copyright file of each library's
# source, the sources the Windows toolkit is built from.
# Usage: packaging/zip-windows.sh EXE-DIR [OUT-DIR]   (OUT-DIR defaults to EXE-DIR)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 EXE-DIR [OUT-DIR]" >&2
  exit 2
fi
exe_dir=$1
out_dir=${2:-$1}

for exe in ordano.exe ordano-check.exe; do
  if [ ! -f "$exe_dir/$exe" ]; then
    echo "$0: $exe_dir/$exe: no such file" >&2
    exit 1
  fi
done

version=$(head -n 1 "$here/VERSION")
if [ -z "$version" ]; then
  echo "$0: no version in $here/VERSION" >&2
  exit 1
fi

# licences/NAME.txt comes from the copyright file of the Debian package after the colon.
licences=(
  wxWidgets:libwxbase3.2-1
  libpng:libpng16-16
  libjpeg-turbo:libjpeg62-turbo
  zlib:libz-mingw-w64-dev
  zstd:libzstd1
  mingw-w64-runtime:mingw-w64-common
  gcc-runtime:gcc-mingw-w64-base
)
packages=(zip)
for entry in "${licences[@]}"; do packages+=("${entry#*:}"); done
"$here/scripts/install-deps.sh" "${packages[@]}" >&2

name=ordano-$version-win32
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$name"
cp "$exe_dir/ordano.exe" "$exe_dir/ordano-check.exe" "$here/README.md" "$here/LICENSE" \
  "$staging/$name/"
mkdir "$staging/$name/licences"
for entry in "${licences[@]}"; do
  copyright=/usr/share/doc/${entry#*:}/copyright
  if [ ! -s "$copyright" ]; then
    echo "$0: $copyright: missing or empty" >&2
    exit 1
  fi
  cp "$copyright" "$staging/$name/licences/${entry%%:*}.txt"
done

mkdir -p "$out_dir"
zip_path=$(cd "$out_dir" && pwd)/$name.zip
rm -f "$zip_path"
(cd "$staging" && zip -q -X -r "$zip_path" "$name")
echo "$zip_path"
