#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not installed yet.
# Usage: tools/deps.sh [run]   (run: only what building and running the program needs;
# otherwise also what the tests, the fuzzers and the screenshots need)
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libzip-dev zlib1g-dev libisal-dev
          gettext fonts-dejavu-core)
if [ "${1:-}" != run ]; then
  packages+=(libgtest-dev zip unzip python3 xvfb xauth clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
