#!/usr/bin/env bash
# The Windows build and its tests: installs the cross tools and Wine, builds the toolkit once
# into its cache (about 10 minutes the first time), cross-builds ordano.exe, ordano-check.exe
# and the engine tests for 32-bit Windows, and tests them under Wine: the program file's
# resources, the engine tests, the dialog program in a virtual X server, and ordano-check.exe
# against the Linux ordano-check.
# Usage: scripts/test-windows.sh [build-dir]   (default: build-win at the top of the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-win}
case $build in /*) ;; *) build=$PWD/$build ;; esac
if [ "$(cd "$(dirname "$build")" && pwd)/$(basename "$build")" = "$here/build" ]; then
  echo "test-windows: build/ is the Linux build's folder; use another" >&2
  exit 2
fi
start=$(date +%s)
elapsed() { echo "$(($(date +%s) - start)) s"; }

"$here/scripts/windows/install-tools.sh"
prefix=$("$here/scripts/windows/build-toolkit.sh" | tail -n 1)
echo "test-windows: toolkit in $prefix ($(elapsed))"

mkdir -p "$build"
# A 32-bit Wine prefix of our own, quiet, without the offer to install Mono or Gecko. It comes
# before the build, which lists the engine tests by running them under Wine.
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi

cmake -S "$here" -B "$build/win" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-i686.cmake" \
  -DORDANO_WIN_PREFIX="$prefix" -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" \
  -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_TESTS=ON -DORDANO_BUILD_BENCH=OFF >/dev/null
targets=(ordano ordano-check)
[ -d "$here/tests/check" ] && targets+=(tests/check/all)
cmake --build "$build/win" -j2 --target "${targets[@]}"
# The Linux command, the reference for the Windows one's answers.
cmake -S "$here" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_GUI=OFF \
  -DORDANO_BUILD_TESTS=OFF -DORDANO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build/host" -j2 --target ordano-check
echo "test-windows: built ($(elapsed))"

passed=0 failed=0
step() {
  local name=$1
  shift
  echo "== windows: $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

step "program file resources" /usr/bin/python3 "$here/tests/windows/check_resources.py" \
  "$build/win/ordano.exe" "$here/resources"
if [ -d "$build/win/tests/check" ]; then
  step "engine tests under Wine" ctest --test-dir "$build/win/tests/check" --output-on-failure \
    --timeout 300
fi
step "ordano.exe window and exit status" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/tests/windows/program_test.sh" "$build/win/ordano.exe"
step "ordano-check.exe against Linux" "$here/tests/windows/check_cli.sh" \
  "$build/host/ordano-check" "$build/win/ordano-check.exe" "$build/cli-cases"

wineserver -k 2>/dev/null || true
echo "test-windows: finished in $(elapsed)"
echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
