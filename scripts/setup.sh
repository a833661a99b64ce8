#!/usr/bin/env bash
# Installs the Debian packages the project needs (once; later runs find them installed).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libzip-dev zlib1g-dev libdeflate-dev zip unzip python3
  qt6-base-dev qt6-translations-l10n libgtest-dev libgmock-dev libbenchmark-dev
  libdbd-xbase-perl python3-dbfread
  fonts-liberation manpages-ru fortunes-ru
  sqlite3 libsqlite3-dev valgrind libstemmer-dev
  poppler-utils unrtf
  dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}"
fi
