#!/usr/bin/env bash
# Installs the Debian packages the show needs and that this machine lacks.
#   scripts/install-deps.sh          what building and playing the show needs
#   scripts/install-deps.sh --tests  also what the tests and benchmarks need
set -euo pipefail

packages=(cmake make g++ pkg-config libsdl2-dev)
if [ "${1:-}" = "--tests" ]; then
  packages+=(googletest libgtest-dev libbenchmark-dev zlib1g-dev libpng-dev ffmpeg xvfb xauth)
  packages+=(clang libclang-rt-14-dev)  # the fuzz targets (tests/fuzz)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
