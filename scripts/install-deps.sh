#!/usr/bin/env bash
# Installs the Debian packages the show needs and that this machine lacks.
#   scripts/install-deps.sh          what building and playing the show needs
#   scripts/install-deps.sh --pc     also what building the PC kernel and its CD image needs,
#                                    and QEMU and Bochs to run it
#   scripts/install-deps.sh --web    also what building the web page needs (emscripten)
#   scripts/install-deps.sh --tests  also what the tests and benchmarks need: the PC kernel's
#                                    toolchain, image tools and QEMU, the web page's emscripten
#                                    and chromium, the Debian package's tools (dpkg-dev,
#                                    lintian, desktop-file-utils, appstream, man-db), and
#                                    playwright-core from npm in tests/web/node_modules
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# libsndfile, libsamplerate and libebur128: the build imports the user's own tracks with them.
# libpulse: the desktop's sound through a PulseAudio (or PipeWire) server, which says when it is
# heard, and the capture of live sound (/LIVE) through it.
packages=(cmake make g++ pkg-config libsdl2-dev libsndfile1-dev libsamplerate0-dev libebur128-dev
  libpulse-dev)
# Bochs is the PC tests' second emulator: its BIOS (bochsbios), VGA BIOS (vgabios) and the
# terminal display (bochs-term) that takes the tests' keys.
pc=(g++-multilib grub-pc-bin grub-common xorriso mtools qemu-system-x86 bochs bochsbios vgabios bochs-term)
web=(emscripten node-acorn)
case "${1:-}" in
  --pc) packages+=("${pc[@]}") ;;
  --web) packages+=("${web[@]}") ;;
  --tests)
    packages+=(googletest libgtest-dev libbenchmark-dev zlib1g-dev libpng-dev ffmpeg xvfb xauth)
    packages+=("${pc[@]}" "${web[@]}" chromium chromium-driver)
    packages+=(clang libclang-rt-14-dev)  # the fuzz targets (tests/fuzz)
    packages+=(sox)  # the importer's tests make some of their files with it
    # The installed show's tests: the Debian package (dpkg-shlibdeps) and its checkers.
    packages+=(dpkg-dev lintian desktop-file-utils appstream man-db)
    # Picture against sound and live sound: a sound server of the test's own, pactl and paplay.
    packages+=(pulseaudio pulseaudio-utils)
    # The window's tests: a small window manager (JWM: it frames windows and keeps a panel's work
    # area clear), xprop to see it up, and xdotool to type the show's keys into its window.
    packages+=(jwm x11-utils xdotool)
    # Any node will do (emscripten brings one); npm only where node came without it.
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests drive chromium with playwright-core, kept in the project (never committed).
if [ "${1:-}" = "--tests" ] && [ ! -f "$root/tests/web/node_modules/playwright-core/package.json" ]; then
  echo "Installing playwright-core into tests/web/node_modules"
  npm install --prefix "$root/tests/web" --no-audit --no-fund --no-save --silent
fi
