#!/usr/bin/env bash
# Builds the show and plays it. Arguments go to the program (see README.md), for example
#   ./play.sh /PLAY mine.txt        ./play.sh /REC show.avi /FAST
# With no display and no arguments, it records the whole show to DEMO.AVI instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target demo
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: recording the show to DEMO.AVI"
  exec build/demo /REC DEMO.AVI /FAST
fi
exec build/demo "$@"
