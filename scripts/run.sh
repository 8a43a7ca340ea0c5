#!/usr/bin/env bash
# Installs what is missing, builds, and starts the dialog program. Arguments go to the program,
# which ignores them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
ORDANO_BUILD_TESTS=OFF "$here/scripts/build.sh" "$here/build"
exec "$here/build/ordano" "$@"
