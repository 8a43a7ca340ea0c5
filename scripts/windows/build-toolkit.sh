#!/usr/bin/env bash
# Builds, once per machine, what the Windows program links: a static minimal wxMSW, libpng and
# libjpeg-turbo from their Debian sources (the toolkit's Debian source leaves its bundled copies
# out), and GoogleTest from Debian's googletest sources, all for i686 mingw-w64. The result goes
# to a cache folder outside the repository, named after the versions it was built from, so a
# second run finds it and only prints its path.
# Usage: scripts/windows/build-toolkit.sh [i686|x86_64]   (default i686) prints the prefix
# folder on its last line. ORDANO_WIN_CACHE overrides the cache root.
# scripts/windows/build-toolkit.sh --codecs [i686|x86_64] builds instead the decompressors the
# engine links (zstd from its Debian source; zlib is Debian's libz-mingw-w64-dev) into a cache
# folder of their own, with their own key, so that a new decompressor never rebuilds the
# toolkit, and prints that folder on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${ORDANO_JOBS:-$(nproc)}
codecs_only=0
if [ "${1:-}" = --codecs ]; then
  codecs_only=1
  shift
fi
arch=${1:-i686}
case $arch in
  i686 | x86_64) ;;
  *) echo "usage: $0 [i686|x86_64]" >&2; exit 2 ;;
esac
triplet=$arch-w64-mingw32
# Bump when the way the toolkit is built changes, so old caches are not reused.
recipe=1

"$here/scripts/windows/install-tools.sh" >&2

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
log() { echo "build-toolkit: $*" >&2; }

if [ -n "${ORDANO_WIN_CACHE:-}" ]; then
  cache_root=$ORDANO_WIN_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache_root=/var/cache/ordano-win
else
  cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/ordano-win
fi
# Two checkouts tested at once would build into the same work folder and leave a configure
# that half of each wrote; the second waits for the first and then finds its result.
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

# Source entries that mirror the enabled Debian binary ones, so that apt-get source works.
src_list=/etc/apt/sources.list.d/ordano-deb-src.sources
add_source_entries() {
  local tmp
  tmp=$(mktemp)
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$src_list" ] || continue
    # Stanzas are separated by blank lines; keep the Debian ones and turn them into deb-src.
    awk -v RS= -v ORS='\n\n' '/debian-archive-keyring|\/debian(-security)?[ \n\/]|\/debian(-security)?$/ && /Types:[^\n]*deb/ {
        gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" { $1 = "deb-src"; print }' /etc/apt/sources.list >"$tmp.list"
    if [ -s "$tmp.list" ]; then as_root cp "$tmp.list" /etc/apt/sources.list.d/ordano-deb-src.list; fi
    rm -f "$tmp.list"
  fi
  if [ -s "$tmp" ]; then as_root cp "$tmp" "$src_list"; fi
  rm -f "$tmp"
}

# The .dsc name apt would fetch, e.g. wxwidgets3.2_3.2.2+dfsg-2.dsc.
candidate_dsc() {
  apt-get source --print-uris -qq "$1" 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2; exit }'
}

if [ -z "$(candidate_dsc wxwidgets3.2)" ]; then
  [ -e "$src_list" ] || add_source_entries
  log "updating package lists for source packages"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
fi

gcc_version=$(dpkg-query -W -f='${Version}' "g++-mingw-w64-${arch//_/-}-posix")
toolchain=$here/cmake/toolchain-mingw-$arch.cmake
export CC=$triplet-gcc-posix CXX=$triplet-g++-posix AR=$triplet-gcc-ar-posix RANLIB=$triplet-gcc-ranlib-posix

# Fetches one source package; a candidate that the archive no longer serves falls back to the
# next older version it lists.
fetch_source() {
  local pkg=$1 into=$2 v
  (cd "$into" && apt-get source -q "$pkg" >&2) && return 0
  for v in $(apt-cache showsrc --only-source "$pkg" | awk '/^Version:/ { print $2 }' | sort -rV); do
    log "retrying $pkg at version $v"
    (cd "$into" && apt-get source -q "$pkg=$v" >&2) && return 0
  done
  return 1
}
# The decompressors: a static libzstd with its decoder only in use, single-threaded (the
# engine decodes on its own reader thread).
build_codecs() {
  local codecs_recipe=1 zstd_dsc key dest work
  zstd_dsc=$(candidate_dsc libzstd)
  if [ -z "$zstd_dsc" ]; then
    log "the Debian source package libzstd is not reachable"
    exit 1
  fi
  key=$(printf '%s_codecs_%s_gcc%s_r%s' "$arch" "${zstd_dsc%.dsc}" "$gcc_version" \
    "$codecs_recipe" | tr -c 'A-Za-z0-9._\n-' '-')
  dest=$cache_root/$key
  if [ -f "$dest/complete" ]; then
    log "decompressors already built in $dest"
    echo "$dest"
    return 0
  fi
  log "building the decompressors into $dest"
  work=$cache_root/$key.work
  rm -rf "$work" && mkdir -p "$work/src" "$work/prefix"
  fetch_source libzstd "$work/src"
  local zstd_src
  zstd_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libzstd-*' -o -mindepth 1 \
    -maxdepth 1 -type d -name 'zstd-*' | head -1)
  cmake -S "$zstd_src/build/cmake" -B "$work/zstd" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/prefix" -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >&2
  cmake --build "$work/zstd" -j"$jobs" >&2 && cmake --install "$work/zstd" >&2
  (cd "$work/src" && ls ./*.dsc) >"$work/prefix/SOURCES"
  mkdir -p "$cache_root"
  rm -rf "$dest"
  mv "$work/prefix" "$dest"
  rm -rf "$work"
  grep -rlI --null "$work/prefix" "$dest" | xargs -0 -r sed -i "s|$work/prefix|$dest|g"
  touch "$dest/complete"
  echo "$dest"
}
if [ "$codecs_only" = 1 ]; then
  build_codecs
  exit 0
fi

wx_dsc=$(candidate_dsc wxwidgets3.2)
png_dsc=$(candidate_dsc libpng1.6)
jpeg_dsc=$(candidate_dsc libjpeg-turbo)
if [ -z "$wx_dsc" ] || [ -z "$png_dsc" ] || [ -z "$jpeg_dsc" ]; then
  log "the Debian source packages wxwidgets3.2, libpng1.6 and libjpeg-turbo are not reachable"
  exit 1
fi
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
key=$(printf '%s_%s_%s_%s_gcc%s_gtest%s_r%s' "$arch" "${wx_dsc%.dsc}" "${png_dsc%.dsc}" \
  "${jpeg_dsc%.dsc}" "$gcc_version" "$gtest_version" "$recipe" | tr -c 'A-Za-z0-9._\n-' '-')
dest=$cache_root/$key

if [ -f "$dest/complete" ]; then
  log "toolkit already built in $dest"
  echo "$dest"
  exit 0
fi

log "building the toolkit into $dest (about 10 minutes)"
start=$(date +%s)
# An interrupted or failed build leaves its work folder; the next run goes on from its last
# finished step.
work=$cache_root/$key.work
mkdir -p "$work/src" "$work/prefix"
prefix=$work/prefix

if [ ! -f "$work/fetched" ]; then
  rm -rf "$work/src" && mkdir -p "$work/src"
  for pkg in wxwidgets3.2 libpng1.6 libjpeg-turbo; do fetch_source "$pkg" "$work/src"; done
  (cd "$work/src" && ls ./*.dsc) >"$work/prefix/SOURCES"
  touch "$work/fetched"
fi

src_dir() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1; }

if [ ! -f "$work/png.done" ]; then
  log "libpng"
  png_src=$(src_dir libpng1.6)
  rm -rf "$work/png" && mkdir -p "$work/png"
  (cd "$work/png" && "$png_src/configure" --host=$triplet --prefix="$prefix" --disable-shared \
    --enable-static CFLAGS=-O2 >&2 && make -j"$jobs" >&2 && make install >&2)
  touch "$work/png.done"
fi

if [ ! -f "$work/jpeg.done" ]; then
  log "libjpeg-turbo"
  jpeg_src=$(src_dir libjpeg-turbo)
  cmake -S "$jpeg_src" -B "$work/jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF >&2
  cmake --build "$work/jpeg" -j"$jobs" >&2 && cmake --install "$work/jpeg" >&2
  touch "$work/jpeg.done"
fi

if [ ! -f "$work/gtest.done" ]; then
  log "GoogleTest"
  cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=ON >&2
  cmake --build "$work/gtest" -j"$jobs" >&2 && cmake --install "$work/gtest" >&2
  touch "$work/gtest.done"
fi

log "wxMSW"
wx_src=$(src_dir wxwidgets3.2)
# Everything off, then what the program and the toolkit's own dialogs it opens use.
features=(
  intl streams file ffile textbuf textfile log longlong datetime stopwatch timer dynlib
  dynamicloader regkey ole variant dataobj uxtheme ownerdrawn wxdib stdpaths fontmap sysoptions display
  image xpm gif ico_cur palette
  button choice textctrl stattext statbox statline statbmp bmpbutton checkbox radiobtn combobox
  listbox gauge
  filepicker dirpicker hyperlink treectrl imaglist
  msgdlg filedlg dirdlg progressdlg commondlg menus menubar tooltips validators accel mousewheel
)
enables=()
for f in "${features[@]}"; do enables+=("--enable-$f"); done
wx_args=(--host=$triplet --prefix="$prefix" --with-msw --disable-shared --disable-all-features
  "${enables[@]}" --with-libpng=sys --with-libjpeg=sys --with-zlib=sys --without-libtiff
  --without-expat --without-regex --without-liblzma --without-opengl --without-subdirs --disable-tests
  CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" CFLAGS=-O2 CXXFLAGS=-O2)
mkdir -p "$work/wx"
if [ ! -f "$work/wx/config.status" ] || [ "$(cat "$work/wx.args" 2>/dev/null)" != "${wx_args[*]}" ]; then
  (cd "$work/wx" && "$wx_src/configure" "${wx_args[@]}" >&2)
  echo "${wx_args[*]}" >"$work/wx.args"
fi
(cd "$work/wx" && make -j"$jobs" >&2 && make install >&2)
# The resource script and the cursors, icons and bitmaps it names.
wx_inc=$(find "$prefix/include" -maxdepth 1 -type d -name 'wx-3*' | head -1)
mkdir -p "$wx_inc/wx/msw"
cp -r "$wx_src/include/wx/msw/." "$wx_inc/wx/msw/"

rm -rf "$work/png" "$work/jpeg" "$work/gtest" "$work/wx" "$work/src"
mkdir -p "$cache_root"
rm -rf "$dest"
mv "$prefix" "$dest"
rmdir "$work" 2>/dev/null || rm -rf "$work"
# wx-config, the pkg-config and libtool files hold the absolute path they were built for:
# point them at the final folder. bin/wx-config is an absolute link; make it a relative one.
config=$(basename "$(readlink "$dest/bin/wx-config")")
ln -sfn "../lib/wx/config/$config" "$dest/bin/wx-config"
grep -rlI --null "$prefix" "$dest/bin" "$dest/lib" | xargs -0 -r sed -i "s|$prefix|$dest|g"
touch "$dest/complete"
log "done in $(($(date +%s) - start)) s"
echo "$dest"
