#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail
PKGS=(cmake ninja-build g++ pkg-config git
      libcurl4-openssl-dev libssl-dev libsqlite3-dev zlib1g-dev libfreetype-dev
      libpng-dev libjpeg62-turbo-dev rapidjson-dev
      libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
      openjdk-17-jdk-headless libgtest-dev libgmock-dev libbenchmark-dev
      fonts-dejavu-core fonts-nanum python3 tzdata)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
