#!/usr/bin/env bash
# Installs every build, test and run dependency of zol on Debian 12 that is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev libqt5sql5-sqlite
  libmosquitto-dev mosquitto
  libssl-dev openssl libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  ffmpeg
  fonts-urw-base35 fonts-dejavu-core
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
