#!/usr/bin/env bash
# Packs the Windows build as ordano-<version>-win32.zip: the dialog program, the command and
# README.md, inside one folder of the same name so that unpacking makes no mess.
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

version=$(sed -n 's/^set(ORDANO_VERSION_TEXT "\(.*\)")$/\1/p' "$here/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "$0: no ORDANO_VERSION_TEXT in $here/CMakeLists.txt" >&2
  exit 1
fi

if ! command -v zip >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends zip
fi

name=ordano-$version-win32
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$name"
cp "$exe_dir/ordano.exe" "$exe_dir/ordano-check.exe" "$here/README.md" "$staging/$name/"

mkdir -p "$out_dir"
zip_path=$(cd "$out_dir" && pwd)/$name.zip
rm -f "$zip_path"
(cd "$staging" && zip -q -X -r "$zip_path" "$name")
echo "$zip_path"
