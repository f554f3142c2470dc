#!/bin/sh
# Picture against sound in the live show, as a viewer sees and hears it: the table of median
# lag (picture minus sound; negative = picture early), p5..p95 and clicks timed, at the sound
# server's default latency and at PULSE_LATENCY_MSEC 20, 60 and 200, and the web page in
# Chromium (built in build-web/ by scripts/build-web.sh), for the current build. Needs
# pulseaudio, Xvfb, ffmpeg and for the page chromium (scripts/install-deps.sh --tests); takes
# about 6 minutes.
# Usage: bench/desktop/av_sync.sh [build directory] [demo program [page folder] to measure]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$src/build}")
cmake -S "$src" -B "$build" >/dev/null
cmake --build "$build" -j6 --target demo av_calibrate av_sync_table >/dev/null
if [ -n "${3:-}" ]; then
  exec "$build/tests/platform/av_sync_table" --demo "$(realpath "$2")" --page "$(realpath "$3")"
elif [ -n "${2:-}" ]; then
  exec "$build/tests/platform/av_sync_table" --demo "$(realpath "$2")"
fi
exec "$build/tests/platform/av_sync_table"
