#!/usr/bin/env bash
# CPU use of a live run of the blank scene for 10 s on the headless back-end.
# Target: under 2% of one core (the idle wait sleeps to the next tick instead of spinning).
#   bench/spine/cpu_blank.sh [build-dir] [seconds]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
demo=$(realpath "$build/demo")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo 0 > "$dir/blank.txt"
cd "$dir"
env -u DISPLAY -u WAYLAND_DISPLAY "$demo" /PLAY blank.txt > out.txt &
pid=$!
sleep "$seconds"
# utime and stime, fields 14 and 15 of /proc/<pid>/stat, in clock ticks.
read -r -a stat < "/proc/$pid/stat"
kill -INT "$pid"
wait "$pid"
hz=$(getconf CLK_TCK)
used=$(( stat[13] + stat[14] ))
awk -v u="$used" -v hz="$hz" -v s="$seconds" 'BEGIN {
  pct = 100 * u / hz / s
  printf "blank scene, %d s live, headless: %.2f s of CPU, %.2f%% of one core (target < 2%%)\n", s, u / hz, pct
  exit pct < 2 ? 0 : 1 }'
