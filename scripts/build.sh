#!/usr/bin/env bash
# Configures and builds the Linux program, the command, the Python module (unless
# ORDANO_BUILD_PYTHON=OFF) and (unless ORDANO_BUILD_TESTS=OFF) the tests.
# ORDANO_WERROR=ON makes every compiler warning an error (CI sets it).
# Usage: scripts/build.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORDANO_BUILD_TESTS="${ORDANO_BUILD_TESTS:-ON}" -DORDANO_BUILD_PYTHON="${ORDANO_BUILD_PYTHON:-ON}" \
  -DORDANO_WERROR="${ORDANO_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)"
