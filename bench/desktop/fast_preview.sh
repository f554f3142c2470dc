#!/bin/sh
# /REC /TIME 60 /FAST with the desktop window open on an Xvfb server against the same recording
# headless, in one run. The window's preview must keep the recording within 1.5 times its
# headless time per frame; opening the window is a fixed cost of its own (under Xvfb mostly
# the software OpenGL starting up), measured apart with /TIME 1 and taken out of the speeds.
# Usage: bench/desktop/fast_preview.sh [build directory]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$src/build}")
command -v Xvfb >/dev/null || { echo "Xvfb is needed (apt-get install xvfb)"; exit 1; }
cmake -S "$src" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target demo >/dev/null

work=$(mktemp -d)
exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
display=":$(cat "$work/displayfd")"
cd "$work"

seconds() { /usr/bin/time -f "%e" -o t "$@" >/dev/null 2>&1; cat t; }
window() { seconds env DISPLAY="$display" SDL_AUDIODRIVER=dummy "$build/demo" /REC "w$1.avi" /TIME "$1" /FAST; }
headless() { seconds env -u DISPLAY -u WAYLAND_DISPLAY "$build/demo" /REC "h$1.avi" /TIME "$1" /FAST; }
w1=$(window 1) h1=$(headless 1) w60=$(window 60) h60=$(headless 60)
cmp -s w60.avi h60.avi && same="the same file" || same="DIFFERENT FILES"
awk -v w1="$w1" -v h1="$h1" -v w="$w60" -v h="$h60" -v same="$same" 'BEGIN {
  printf "/TIME 60: window %.2f s, headless %.2f s (%.2f x); %s\n", w, h, (h > 0 ? w / h : 0), same
  dw = w - w1; dh = h - h1
  printf "per recorded second, without the start: window %.1f x real time, headless %.1f x: %.2f x the headless time (target <= 1.5)\n",
         (dw > 0 ? 59 / dw : 0), (dh > 0 ? 59 / dh : 0), (dh > 0 ? dw / dh : 0)
  printf "opening the window: %.2f s\n", w1 - h1 }'
