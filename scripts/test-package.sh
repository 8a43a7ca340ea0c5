#!/usr/bin/env bash
# Checks the install rules and the Debian package for real: stages an install and compares it
# with the expected file list, validates the menu entry and the manual page, builds the .deb
# (and python3-ordano's beside it when the build has the Python module), installs them with
# apt-get, runs the installed command, imports the installed module with /usr/bin/python3 and
# removes the packages again (also when a check fails). Needs root or sudo, because it installs the package on this machine.
# Usage: scripts/test-package.sh [build-dir]   (default: build/; configured here if it is empty)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$here/build}" && cd "${1:-$here/build}" && pwd)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)

packages=(desktop-file-utils man-db groff-base dpkg-dev gzip zip unzip lintian appstream)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${apt[@]}" update -q >/dev/null
  "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" >/dev/null || exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$here/scripts/install-deps.sh"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_TESTS=OFF \
    >/dev/null || exit 1
fi
cmake --build "$build" -j"$(nproc)" >/dev/null || { echo "build failed in $build" >&2; exit 1; }

version=$(head -n 1 "$here/VERSION")
arch=$(dpkg --print-architecture)
appstream_id=$(sed -n 's/^ORDANO_APPSTREAM_ID:INTERNAL=//p' "$build/CMakeCache.txt")
case $(sed -n 's/^ORDANO_BUILD_GUI:BOOL=//p' "$build/CMakeCache.txt") in
  ON | TRUE | YES | 1) gui=1 ;;
  *) gui=0 ;;
esac
# The module's file name, when the build has it.
python_module=$(cd "$build/python/ordano" 2>/dev/null && ls _ordano.*.so 2>/dev/null | head -n 1)

work=$(mktemp -d)
stage=$work/stage
out=$build/packages
deb=$out/ordano_${version}_${arch}.deb
pydeb=$out/python3-ordano_${version}_${arch}.deb
debs=("$deb")
names=(ordano)
if [ -n "$python_module" ]; then
  debs+=("$pydeb")
  names+=(python3-ordano)
fi
installed_here=0

cleanup() {
  local name
  for name in "${names[@]}"; do
    if [ "$installed_here" = 1 ] && dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q installed; then
      echo "removing $name again after a failed run"
      "${apt[@]}" remove -y -q "$name" >/dev/null 2>&1
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

results=()
failures=0
# check NAME FUNCTION: runs the function in this shell (it may set installed_here) and shows
# its output only when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$work/log" 2>&1; then
    results+=("PASS  $name")
  else
    results+=("FAIL  $name")
    failures=$((failures + 1))
    echo "FAIL  $name"
    sed 's/^/      /' "$work/log"
  fi
}

staging_install() {
  cmake -DBUILD_DIR="$build" -DSOURCE_DIR="$here" -DGUI="$gui" -DSTAGE="$stage" \
    -DVERSION="$version" -DAPPSTREAM_ID="$appstream_id" -DPYTHON_MODULE="$python_module" \
    -P "$here/tests/package/check_staging.cmake"
}

desktop_entry() {
  local entry=$stage/usr/share/applications/ordano.desktop report
  report=$(desktop-file-validate "$entry" 2>&1) || { echo "$report"; return 1; }
  if [ -n "$report" ]; then echo "$report"; return 1; fi
  # The entry must start the installed program and find the installed icon.
  local program icon
  # "ordano %f": the file a file manager opens with it goes to the program.
  read -r program file_code < <(sed -n 's/^Exec=//p' "$entry")
  [ "$file_code" = %f ] || { echo "Exec= does not pass the opened file as %f"; return 1; }
  grep -qx 'MimeType=.*text/csv;.*' "$entry" || { echo "no MimeType with text/csv"; return 1; }
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -x "$stage/usr/bin/$program" ] || { echo "Exec=$program is not an installed program"; return 1; }
  compgen -G "$stage/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null ||
    { echo "Icon=$icon is not an installed icon"; return 1; }
}

manual_page() {
  local log warnings page pages=(ordano-check)
  log=$(cmake -DPAGE="$build/packaging/ordano-check.1" -DPROGRAM="$build/ordano-check" \
    -P "$here/tests/package/check_manual.cmake" 2>&1) || { echo "$log"; return 1; }
  if grep -q SKIPPED <<<"$log"; then echo "$log"; return 1; fi
  [ "$gui" = 1 ] && pages+=(ordano)
  # The compressed copies that are installed, as man reads them.
  for page in "${pages[@]}"; do
    warnings=$(man --warnings -l "$stage/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then echo "$page.1: $warnings"; return 1; fi
  done
}

# The metainfo against the staged tree: its launchable must be an installed desktop entry.
appstream_entry() {
  [ -f "$stage/usr/share/metainfo/$appstream_id.metainfo.xml" ] || { echo "no $appstream_id.metainfo.xml staged"; return 1; }
  appstreamcli validate-tree --no-net --pedantic --explain "$stage"
}

# Any error or warning fails; lintian's informational notes and overrides do not.
lintian_clean() {
  local report status
  report=$(lintian --fail-on error,warning --display-info "${debs[@]}" 2>&1)
  status=$?
  echo "$report"
  [ "$status" = 0 ] && ! grep -Eq '^[EW]: ' <<<"$report"
}

build_deb() {
  rm -f "$out"/ordano_*.deb "$out"/python3-ordano_*.deb
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" || return 1
  local d
  for d in "${debs[@]}"; do
    [ -f "$d" ] || { echo "no $d"; ls "$out"; return 1; }
  done
}

deb_fields() {
  local field value bad=0
  dpkg-deb -I "$deb"
  for field in Package=ordano "Version=$version" "Architecture=$arch" Section=utils Priority=optional; do
    value=$(dpkg-deb -f "$deb" "${field%%=*}")
    [ "$value" = "${field#*=}" ] || { echo "${field%%=*} is '$value', not '${field#*=}'"; bad=1; }
  done
  dpkg-deb -f "$deb" Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || { echo "Maintainer is not 'name <address>'"; bad=1; }
  # A synopsis line and an extended description.
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || { echo "Description has no extended part"; bad=1; }
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libc6' <<<"$depends" || { echo "Depends lacks libc6: $depends"; bad=1; }
  if [ "$gui" = 1 ]; then
    grep -q 'libwxgtk3\.2' <<<"$depends" || { echo "Depends lacks the wxWidgets GTK runtime: $depends"; bad=1; }
  fi
  if [ -n "$python_module" ]; then
    dpkg-deb -I "$pydeb"
    for field in Package=python3-ordano "Version=$version" "Architecture=$arch" Section=python; do
      value=$(dpkg-deb -f "$pydeb" "${field%%=*}")
      [ "$value" = "${field#*=}" ] || { echo "python3-ordano: ${field%%=*} is '$value', not '${field#*=}'"; bad=1; }
    done
    # The Python version the module was built for, and no toolkit.
    depends=$(dpkg-deb -f "$pydeb" Depends)
    grep -Eq 'python3 \(>= 3\.[0-9]+~\), python3 \(<< 3\.[0-9]+\)' <<<"$depends" || { echo "python3-ordano Depends lacks its python3 range: $depends"; bad=1; }
    if grep -q wx <<<"$depends"; then echo "python3-ordano depends on the toolkit: $depends"; bad=1; fi
  fi
  return $bad
}

deb_contents() {
  local files staged owners
  files=$(for d in "${debs[@]}"; do dpkg-deb -c "$d"; done | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
  staged=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
  if [ "$files" != "$staged" ]; then
    diff <(echo "$staged") <(echo "$files") | sed 's/^</only staged:/; s/^>/only in .deb:/'
    return 1
  fi
  owners=$(for d in "${debs[@]}"; do dpkg-deb -c "$d"; done | awk '{print $2}' | sort -u)
  [ "$owners" = root/root ] || { echo "owners in the package: $owners"; return 1; }
}

apt_install() {
  local name
  for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q installed; then
      echo "$name was installed before this run; removing it first"
      "${apt[@]}" remove -y -q "$name" || return 1
    fi
  done
  installed_here=1
  "${apt[@]}" install -y -q "${debs[@]}" || return 1
  for name in "${names[@]}"; do
    dpkg-query -W -f='${Status} ${Version}\n' "$name" | grep -qx "install ok installed $version" || return 1
  done
}

# The system's Python imports the installed module, from a folder without a checkout, and it
# answers as the installed command does.
installed_module() {
  local printed
  printf 'a,b\nc\n' >"$work/differs.csv"
  printed=$(cd / && /usr/bin/python3 -I -c '
import json, subprocess, sys, ordano
print(ordano.__file__)
got = ordano.check(sys.argv[1]).to_dict()
want = json.loads(subprocess.run(["/usr/bin/ordano-check", "--json", sys.argv[1]],
                                 capture_output=True).stdout)
print(got)
sys.exit(0 if got == want and got["outcome"] == "line-differs" else 1)
' "$work/differs.csv") || { echo "$printed"; return 1; }
  echo "$printed"
  grep -qx /usr/lib/python3/dist-packages/ordano/__init__.py <<<"$printed" || { echo "imported from elsewhere"; return 1; }
}

installed_command() {
  local printed
  printed=$(/usr/bin/ordano-check --version) || return 1
  echo "/usr/bin/ordano-check --version: $printed"
  grep -qF "$version" <<<"$printed" || return 1
  printf 'a,b\nc,d\n' >"$work/ok.csv"
  /usr/bin/ordano-check "$work/ok.csv" || { echo "installed ordano-check failed on a good file"; return 1; }
  [ "$(man -w ordano-check)" = /usr/share/man/man1/ordano-check.1.gz ] || { echo "man -w: $(man -w ordano-check 2>&1)"; return 1; }
  if [ "$gui" = 1 ]; then
    # Every shared library the program needs came with the package's dependencies.
    if ldd /usr/bin/ordano | grep 'not found'; then return 1; fi
  fi
}

apt_remove() {
  local listed left=0 f name
  "${apt[@]}" remove -y -q "${names[@]}" || return 1
  for name in "${names[@]}"; do
    listed=$(dpkg -L "$name" 2>/dev/null)
    if [ -n "$listed" ]; then echo "dpkg -L $name still lists:"; echo "$listed"; return 1; fi
  done
  for f in $(cd "$stage" && find . -type f | sed 's|^\.||'); do
    if [ -e "$f" ]; then echo "left behind: $f"; left=1; fi
  done
  [ $left = 0 ] && installed_here=0
  return $left
}

# pip builds the module from a copy of the checkout with Debian's build tools, into a virtual
# environment that sees the system's packages (setuptools), with no index to download from.
pip_install() {
  local copy=$work/checkout venv=$work/venv
  git -C "$here" ls-files -z | (mkdir -p "$copy" && cd "$here" && xargs -0 cp --parents -t "$copy") || return 1
  /usr/bin/python3 -m venv --system-site-packages "$venv" || return 1
  CMAKE_BUILD_PARALLEL_LEVEL=2 "$venv/bin/pip" install -q --no-build-isolation --no-index "$copy" || return 1
  (cd / && "$venv/bin/python" -I -c '
import sys, ordano
print(ordano.__file__)
sys.exit(0 if ordano.check(b"a,b\n1\n").outcome == "line-differs" else 1)') || return 1
}

windows_zip() {
  local exes=$work/win zip listing name=ordano-$version-win32 file
  mkdir -p "$exes"
  echo stub >"$exes/ordano.exe"
  echo stub >"$exes/ordano-check.exe"
  zip=$("$here/packaging/zip-windows.sh" "$exes" "$work") || return 1
  [ "$(basename "$zip")" = "$name.zip" ] || { echo "wrote $zip"; return 1; }
  listing=$(unzip -Z1 "$zip" | LC_ALL=C sort)
  [ "$listing" = "$("$here/tests/package/zip_entries.sh" "$version")" ] || { echo "zip holds:"; echo "$listing"; return 1; }
  for file in README.md LICENSE; do
    unzip -p "$zip" "$name/$file" | cmp -s - "$here/$file" || { echo "$file differs in the zip"; return 1; }
  done
  # Each library's text names its own licence, so a swapped or empty file shows.
  local pair
  for pair in 'wxWidgets:wxWindows Library Licence' 'libpng:PNG Reference Library' \
    'libjpeg-turbo:Independent JPEG Group' 'zlib:Jean-loup Gailly' 'zstd:Yann Collet' \
    'mingw-w64-runtime:winpthreads' 'gcc-runtime:GCC RUNTIME LIBRARY EXCEPTION'; do
    # Not grep -q: it would stop reading early, and pipefail count unzip's broken pipe.
    unzip -p "$zip" "$name/licences/${pair%%:*}.txt" | grep -iF "${pair#*:}" >/dev/null ||
      { echo "licences/${pair%%:*}.txt does not mention '${pair#*:}'"; return 1; }
  done
}

check "staging install holds exactly the expected files" staging_install
if [ "$gui" = 1 ]; then
  check "desktop-file-validate accepts the desktop entry" desktop_entry
fi
check "man --warnings renders the manual pages cleanly" manual_page
if [ "$gui" = 1 ]; then
  check "appstreamcli validate-tree accepts the staged AppStream entry" appstream_entry
fi
check "cpack builds $(for d in "${debs[@]}"; do basename "$d"; done | paste -sd' ')" build_deb
if [ -f "$deb" ]; then
  check "package fields (version, section, maintainer, shlibdeps)" deb_fields
  check "lintian reports no error and no warning" lintian_clean
  check "package contents equal the staging install" deb_contents
  check "apt-get install $(for d in "${debs[@]}"; do echo "./$(basename "$d")"; done | paste -sd' ')" apt_install
  if [ "$installed_here" = 1 ]; then
    check "installed /usr/bin/ordano-check runs and prints $version" installed_command
    if [ -n "$python_module" ]; then
      check "/usr/bin/python3 imports the installed ordano and it answers as the command" installed_module
    fi
    check "apt-get remove ${names[*]} leaves nothing (dpkg -L empty)" apt_remove
  fi
fi
if [ -n "$python_module" ]; then
  check "pip install --no-build-isolation . builds and imports the module" pip_install
fi
check "packaging/zip-windows.sh writes the Windows zip" windows_zip

echo
echo "Package tests ($build, dialog program: $([ "$gui" = 1 ] && echo yes || echo no)):"
printf '  %s\n' "${results[@]}"
echo "  $((${#results[@]} - failures)) passed, $failures failed"
[ "$failures" = 0 ]
