#!/usr/bin/env bash
# The Windows build and its tests. Installs the cross tools and Wine, builds the toolkit once per
# machine into its cache, cross-builds the 32-bit ordano.exe and ordano-check.exe (the program as
# shipped) and checks the program file's resources. Machines of this kind cannot execute 32-bit
# code, so Wine runs a 64-bit build of the same sources: the engine tests, the dialog program in
# a virtual X server, and ordano-check.exe against the Linux ordano-check.
# Usage: scripts/test-windows.sh [build-dir]   (default: build-win at the top of the repository;
# the 32-bit build lands there, the 64-bit one in its x86_64 folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-win}
case $build in /*) ;; *) build=$PWD/$build ;; esac
build=${build%/}
if [ "$build" = "$here/build" ]; then
  echo "test-windows: build/ is the Linux build's folder; use another" >&2
  exit 2
fi
start=$(date +%s)
elapsed() { echo "$(($(date +%s) - start)) s"; }

"$here/scripts/windows/install-tools.sh"
prefix32=$("$here/scripts/windows/build-toolkit.sh" i686 | tail -n 1)
prefix64=$("$here/scripts/windows/build-toolkit.sh" x86_64 | tail -n 1)
# The decompressors the engine links, a cached piece of their own beside the toolkit.
codecs32=$("$here/scripts/windows/build-toolkit.sh" --codecs i686 | tail -n 1)
codecs64=$("$here/scripts/windows/build-toolkit.sh" --codecs x86_64 | tail -n 1)
echo "test-windows: toolkits ready ($(elapsed))"

# A 64-bit Wine prefix of our own, quiet, without the offer to install Mono or Gecko. It comes
# before the build, which lists the engine tests by running them under Wine.
export WINE=/usr/lib/wine/wine64 WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64 WINEPREFIX=$build/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE" wineboot --init </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -w
fi
# One Wine server and its services for every console run, started with their output elsewhere:
# a service that inherits a test's output would hold its pipe open. Started afresh, each run
# would cost seconds.
wine_up() {
  "$WINESERVER" -p
  "$WINE" cmd /c ver </dev/null >/dev/null 2>&1
}
wine_down() { "$WINESERVER" -k 2>/dev/null || true; }
trap wine_down EXIT
wine_up

cross_configure() {
  local dir=$1 arch=$2 prefix=$3 tests=$4 codecs=$5
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-$arch.cmake" \
    -DORDANO_WIN_PREFIX="$prefix" -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" \
    -DORDANO_WIN_CODECS="$codecs" \
    -DORDANO_WINE="$WINE" -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_TESTS="$tests" \
    -DORDANO_BUILD_BENCH=OFF -DORDANO_WERROR="${ORDANO_WERROR:-OFF}" >/dev/null
}
cross_configure "$build" i686 "$prefix32" OFF "$codecs32"
cmake --build "$build" -j2 --target ordano ordano-check
tests=OFF
[ -d "$here/tests/check" ] && tests=ON
cross_configure "$build/x86_64" x86_64 "$prefix64" "$tests" "$codecs64"
targets=(ordano ordano-check)
[ "$tests" = ON ] && targets+=(tests/check/all tests/windows/all)
cmake --build "$build/x86_64" -j2 --target "${targets[@]}"
# The Linux command, the reference for the Windows one's answers.
cmake -S "$here" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_GUI=OFF \
  -DORDANO_BUILD_TESTS=OFF -DORDANO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build/linux" -j2 --target ordano-check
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

zip_contents() {
  local version zip listing
  version=$(head -n 1 "$here/VERSION")
  zip=$("$here/packaging/zip-windows.sh" "$build") || return 1
  listing=$(unzip -Z1 "$zip" | LC_ALL=C sort)
  [ "$listing" = "$("$here/tests/package/zip_entries.sh" "$version")" ] ||
    { echo "the zip holds:"; echo "$listing"; return 1; }
}
step "zip of the 32-bit programs" zip_contents
step "program file resources" /usr/bin/python3 "$here/tests/windows/check_resources.py" \
  "$build/ordano.exe" "$here/resources"
if [ "$tests" = ON ]; then
  step "engine tests under Wine" ctest --test-dir "$build/x86_64/tests/check" \
    --output-on-failure --timeout 300
  step "Windows file access under Wine" ctest --test-dir "$build/x86_64/tests/windows" \
    --output-on-failure --timeout 300
fi
step "ordano-check.exe against Linux" "$here/tests/windows/check_cli.sh" \
  "$build/linux/ordano-check" "$build/x86_64/ordano-check.exe" "$build/cli-cases"
# The dialog program gets a Wine of its own inside the X server, so its desktop is there.
wine_down
step "ordano.exe window and exit status" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/tests/windows/program_test.sh" "$build/x86_64/ordano.exe"
wine_down
echo "test-windows: finished in $(elapsed)"
echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
