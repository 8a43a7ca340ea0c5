#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The dialog tests run in a
# real X server (Xvfb). Set ORDANO_SKIP_WINDOWS=1 to leave out the Windows build and its tests,
# ORDANO_SKIP_PACKAGE=1 to leave out the Debian package test, ORDANO_SKIP_SANITIZERS=1 to leave
# out the engine tests under the sanitizers and the fuzzing, ORDANO_WERROR=ON to make every
# compiler warning an error (as CI does).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$build"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$build" --output-on-failure --timeout 300 || status=1

for part in sanitizers package windows; do
  script="$here/scripts/test-$part.sh"
  upper=$(echo "$part" | tr '[:lower:]' '[:upper:]')
  skip_var="ORDANO_SKIP_$upper"
  if [ "${!skip_var:-0}" != 1 ]; then
    echo "== $part tests"
    "$script" || status=1
  fi
done
exit $status
