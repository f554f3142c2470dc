#!/usr/bin/env bash
# Installs the Debian packages the show needs and that this machine lacks.
#   scripts/install-deps.sh          what building and playing the show needs
#   scripts/install-deps.sh --tests  also what the tests and benchmarks need, the PC kernel's
#                                    toolchain and image tools and QEMU among them
#   scripts/install-deps.sh --pc     what building the PC kernel and its CD image needs
set -euo pipefail

packages=(cmake make g++ pkg-config libsdl2-dev)
pc_packages=(g++-multilib grub-pc-bin grub-common xorriso mtools)
if [ "${1:-}" = "--tests" ]; then
  packages+=(googletest libgtest-dev libbenchmark-dev zlib1g-dev libpng-dev ffmpeg xvfb xauth)
  packages+=("${pc_packages[@]}" qemu-system-x86)
elif [ "${1:-}" = "--pc" ]; then
  packages+=("${pc_packages[@]}" qemu-system-x86)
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
