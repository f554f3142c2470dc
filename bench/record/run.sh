#!/bin/sh
# The recorder's benchmark: our encoder against ffmpeg's ZMBV encoder and zlib level 1 on the
# same fixed sequence of pictures, then the whole built-in show recorded with /REC /FAST.
# Everything runs pinned to one core; then bench/record/paired.sh compares the whole show with
# an earlier build. Usage: bench/record/run.sh [build directory] [frames]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
frames=${2:-2100}
core=${CORE:-$(($(nproc) - 1))}

command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (apt-get install ffmpeg)"; exit 1; }
cmake -S "$src" -B "$build" >/dev/null
build=$(cd "$build" && pwd)  # the runs below happen in a scratch directory
make -C "$build" -j8 record_bench demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== encoders on the same $frames frames (core $core)"
taskset -c "$core" "$build/bench/record/record_bench" "$work" "$frames"

echo "== the built-in sequence, /REC /FAST (core $core)"
cd "$work"
/usr/bin/time -f "%U %S" -o times taskset -c "$core" "$build/demo" /REC show.avi /FAST > report
cat report
n=$(sed -n 's/^\([0-9]*\) images.*/\1/p' report)
cpu=$(awk '{ print $1 + $2 }' times)
awk -v n="$n" -v cpu="$cpu" 'BEGIN {
  printf "%d frames (%.2f s of show) in %.3f s CPU: %.1f x real time (target >= 100)\n",
         n, n / 70, cpu, (cpu > 0 ? n / 70 / cpu : 0) }'

echo "== system calls of the same recording (strace -c)"
if command -v strace >/dev/null; then
  strace -f -c -o calls "$build/demo" /REC calls.avi /FAST > /dev/null
  cmp -s show.avi calls.avi && echo "same bytes as the recording above" || echo "RECORDINGS DIFFER"
  awk -v n="$n" '$NF == "write" || $NF == "lseek" { c[$NF] = $4 }
    $NF == "total" { t = $4 }
    END { printf "write %d, lseek %d, all %d: %.2f calls per frame, %.3f writes and seeks per frame\n",
          c["write"], c["lseek"], t, t / n, (c["write"] + c["lseek"]) / n }' calls
else
  echo "strace is not installed: no count"
fi

"$src/bench/record/paired.sh" "$build"
