#!/usr/bin/env bash
# The Windows build and its tests. Installs the cross tools and Wine, builds the toolkit once per
# machine into its cache, cross-builds the 32-bit ordano.exe and ordano-check.exe (the program as
# shipped) and checks the program file's resources. Where the machine executes 32-bit code, the
# 32-bit Wine runs those programs themselves and the 32-bit engine tests; where it cannot (found
# out by running ordano-check.exe), a 64-bit build of the same sources runs instead. Either way
# Wine runs the engine tests, the dialog program in a virtual X server, and ordano-check.exe
# against the Linux ordano-check, and the output says which width ran.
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
# The decompressors the engine links, a cached piece of their own beside the toolkit.
codecs32=$("$here/scripts/windows/build-toolkit.sh" --codecs i686 | tail -n 1)
echo "test-windows: 32-bit toolkit ready ($(elapsed))"
version=$(head -n 1 "$here/VERSION")
mkdir -p "$build"

# use_wine 32|64: a Wine prefix of our own for that width, quiet, without the offer to install
# Mono or Gecko. It comes before a build with tests, which lists them by running them.
use_wine() {
  if [ "$1" = 32 ]; then
    export WINE=/usr/lib/wine/wine WINELOADER=/usr/lib/wine/wine WINEARCH=win32
    export WINESERVER=/usr/lib/wine/wineserver32 WINEPREFIX=$build/wineprefix32
  else
    export WINE=/usr/lib/wine/wine64 WINELOADER=/usr/lib/wine/wine64 WINEARCH=win64
    export WINESERVER=/usr/lib/wine/wineserver64 WINEPREFIX=$build/wineprefix
  fi
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
}
# One Wine server and its services for every console run, started with their output elsewhere:
# a service that inherits a test's output would hold its pipe open. Started afresh, each run
# would cost seconds.
wine_up() {
  "$WINESERVER" -p
  "$WINE" cmd /c ver </dev/null >/dev/null 2>&1
}
wine_down() { [ -n "${WINESERVER:-}" ] && "$WINESERVER" -k 2>/dev/null || true; }
trap wine_down EXIT

cross_configure() {
  local dir=$1 arch=$2 prefix=$3 tests=$4 codecs=$5
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-$arch.cmake" \
    -DORDANO_WIN_PREFIX="$prefix" -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" \
    -DORDANO_WIN_CODECS="$codecs" \
    -DORDANO_WINE="${WINE:-}" -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_TESTS="$tests" \
    -DORDANO_BUILD_BENCH=OFF -DORDANO_WERROR="${ORDANO_WERROR:-OFF}" >/dev/null
}
# The program as shipped, 32-bit.
cross_configure "$build" i686 "$prefix32" OFF "$codecs32"
cmake --build "$build" -j"$(nproc)" --target ordano ordano-check

# Whether this machine runs 32-bit programs is found out by running one: some machines of this
# kind execute 32-bit code and some do not (the 32-bit Wine then fails to start).
runs_32_bit() {
  local out status
  if [ ! -x /usr/lib/wine/wine ]; then
    why_not="there is no 32-bit Wine (/usr/lib/wine/wine, from wine32:i386)"
    return 1
  fi
  use_wine 32
  timeout 120 "$WINE" "$build/ordano-check.exe" --version </dev/null >"$build/probe.out" \
    2>"$build/probe.err"
  status=$?
  wine_down
  out=$(tr -d '\r' <"$build/probe.out")
  [ "$status" = 0 ] && [ "$out" = "ordano-check $version" ] && return 0
  why_not="ordano-check.exe --version under the 32-bit Wine ended with status $status:"
  why_not+=" $(head -c 300 "$build/probe.out" "$build/probe.err" | tr -s '\r\n' ' ')"
  return 1
}
if runs_32_bit; then
  bits=32 run=$build
  echo "test-windows: this machine runs 32-bit programs: running the 32-bit ordano.exe and ordano-check.exe themselves under the 32-bit Wine"
else
  bits=64 run=$build/x86_64
  echo "test-windows: this machine cannot run the 32-bit programs ($why_not): running their 64-bit twin ($run) under the 64-bit Wine"
  prefix64=$("$here/scripts/windows/build-toolkit.sh" x86_64 | tail -n 1)
  codecs64=$("$here/scripts/windows/build-toolkit.sh" --codecs x86_64 | tail -n 1)
  echo "test-windows: 64-bit toolkit ready ($(elapsed))"
fi
use_wine "$bits"
wine_up
if [ "$bits" = 32 ]; then
  cross_configure "$run" i686 "$prefix32" ON "$codecs32"
else
  cross_configure "$run" x86_64 "$prefix64" ON "$codecs64"
fi
cmake --build "$run" -j"$(nproc)" --target ordano ordano-check tests/check/all tests/windows/all
# The Linux command, the reference for the Windows one's answers.
cmake -S "$here" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_GUI=OFF \
  -DORDANO_BUILD_TESTS=OFF -DORDANO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build/linux" -j"$(nproc)" --target ordano-check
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
  local zip listing
  zip=$("$here/packaging/zip-windows.sh" "$build") || return 1
  listing=$(unzip -Z1 "$zip" | LC_ALL=C sort)
  [ "$listing" = "$("$here/tests/package/zip_entries.sh" "$version")" ] ||
    { echo "the zip holds:"; echo "$listing"; return 1; }
}
step "zip of the 32-bit programs" zip_contents
step "program file resources" /usr/bin/python3 "$here/tests/windows/check_resources.py" \
  "$build/ordano.exe" "$here/resources"
step "engine tests under the $bits-bit Wine" ctest --test-dir "$run/tests/check" \
  --output-on-failure --timeout 300
step "Windows file access under the $bits-bit Wine" ctest --test-dir "$run/tests/windows" \
  --output-on-failure --timeout 300
step "$bits-bit ordano-check.exe against Linux" "$here/tests/windows/check_cli.sh" \
  "$build/linux/ordano-check" "$run/ordano-check.exe" "$build/cli-cases"
# The dialog program gets a Wine of its own inside the X server, so its desktop is there.
wine_down
step "$bits-bit ordano.exe window and exit status" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/tests/windows/program_test.sh" "$run/ordano.exe"
wine_down
echo "test-windows: finished in $(elapsed)"
echo "windows ($bits-bit programs run): $passed passed, $failed failed"
[ "$failed" = 0 ]
