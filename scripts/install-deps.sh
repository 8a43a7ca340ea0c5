#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Ordano on Linux needs.
# Safe to run again: it only asks apt for what is missing. Other scripts name further packages
# as arguments (scripts/windows/install-tools.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libwxgtk3.2-dev
  libgtest-dev googletest
  zlib1g-dev libzstd-dev liblzma-dev libbz2-dev libisal-dev
  gzip zstd xz-utils bzip2
  xvfb xauth x11-utils xdotool x11-apps imagemagick openbox
  gettext
  desktop-file-utils man-db lintian appstream
  clang-format
  util-linux
  time
  libcli11-dev nlohmann-json3-dev pre-commit
  python3
  python3-distributed python3-pandas
  python3-dev pybind11-dev python3-pytest python3-setuptools python3-pip python3-venv
  # Tables that Debian packages ship, which the sniffer's tests read where they are installed.
  distro-info-data tzdata ieee-data unicode-data python3-sklearn python3-statsmodels
  "$@"
)

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_if_needed apt-get update
  sudo_if_needed apt-get install -y --no-install-recommends "${missing[@]}"
fi
