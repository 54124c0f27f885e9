#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
      libbenchmark-dev bison libespeak-ng-dev espeak-ng-data
      libasound2-dev libasound2-data festival festvox-us-slt-hts festvox-italp16k
      libsoxr-dev witalian wswedish wfrench wngerman wspanish wdutch
      libssl-dev flite1-dev
      man-db)  # man -l shows the programs' manual pages
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
