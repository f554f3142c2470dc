#!/bin/sh
# Picture against sound in the live show, as a viewer sees and hears it: the table of median
# lag (picture minus sound; negative = picture early), p5..p95 and clicks timed, at the sound
# server's default latency and at PULSE_LATENCY_MSEC 20, 60 and 200, for the current build.
# Needs pulseaudio, Xvfb and ffmpeg (scripts/install-deps.sh --tests); takes about 5 minutes.
# Usage: bench/desktop/av_sync.sh [build directory] [demo program to measure instead]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$src/build}")
cmake -S "$src" -B "$build" >/dev/null
cmake --build "$build" -j6 --target demo av_calibrate av_sync_table >/dev/null
if [ -n "${2:-}" ]; then
  exec "$build/tests/platform/av_sync_table" --demo "$(realpath "$2")"
fi
exec "$build/tests/platform/av_sync_table"
