#!/bin/sh
# The whole built-in show recorded with /REC /FAST, by this build and by a reference build of
# an earlier commit, in alternating pairs, on one core and on four: real-time factors, their
# ratios (min and median), whether the two files are the same bytes, and where the time goes.
#
# Usage: bench/record/paired.sh [build directory] [pairs]
#   REF_COMMIT  the commit to compare against (default: the recorder before its fast paths)
#   CORES       the cores of the four-core runs (default: the last four of the machine)
# The reference is built once into <build>/bench-ref-<commit> from `git archive`, and its date
# stamp again at every run from this build's (SOURCE_DATE_EPOCH), so that the date card, and
# with it the file, can match.
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
pairs=${2:-5}
ref=${REF_COMMIT:-68783676abb290ef2e52d739c749816fe3e4f581}
n=$(nproc)
one=$((n - 1))
four=${CORES:-$((n > 4 ? n - 4 : 0))-$((n - 1))}
cmake -S "$src" -B "$build" >/dev/null
build=$(cd "$build" && pwd)
make -C "$build" -j6 demo >/dev/null
stamp=$build/scenes/build_stamp.cpp
day=$(sed -n 's/^const char build_date\[\] = "\(.*\)";/\1/p' "$stamp")
hour=$(sed -n 's/^const char build_time\[\] = "\(.*\)";/\1/p' "$stamp")
SOURCE_DATE_EPOCH=$(date -d "$day $hour" +%s)
export SOURCE_DATE_EPOCH
refdir=$build/bench-ref-$(echo "$ref" | cut -c1-12)
if [ ! -x "$refdir/build/demo" ]; then
  echo "building the reference $ref in $refdir"
  rm -rf "$refdir" && mkdir -p "$refdir/src"
  git -C "$src" archive "$ref" | tar -x -C "$refdir/src"
  cmake -S "$refdir/src" -B "$refdir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_BENCH=OFF >/dev/null
fi
# Every run, so that its date card carries the same stamp as this build's.
make -C "$refdir/build" -j6 demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Seconds of one recording pinned to the given cores, the file left in $2: CPU seconds on one
# core (steadier than the wall clock on a machine that others share), wall seconds on several.
# Each into a fresh file: over the last run's, ext4 empties it at the open and then writes the
# whole file out at the close (its guard for files rewritten after being emptied), costing a /FAST
# recording a tenth to a sixth of its wall time, the file system's and not the recorder's.
run() {
  rm -f "$2"
  # In microseconds: GNU time's hundredths are 3% of a four-core run.
  python3 -c '
import resource, subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, check=True)
wall = time.perf_counter() - t
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f" % (wall if sys.argv[1] == "wall" else u.ru_utime + u.ru_stime))
' "$(case "$1" in *-*|*,*) echo wall ;; *) echo cpu ;; esac)" taskset -c "$1" "$3" /REC "$2" /FAST
}

"$build/demo" /REC probe.avi /FAST > report
frames=$(sed -n 's/^\([0-9]*\) images.*/\1/p' report)
show=$(echo "$frames" | awk '{ printf "%.2f", $1 / 70 }')
echo "== the whole show, $frames frames ($show s), /REC /FAST: this build against $ref"
for cores in "$one" "$four"; do
  : > pairs
  i=0
  while [ "$i" -lt "$pairs" ]; do
    # The order flips every pair: the second of two runs was seen some 3% faster.
    if [ $((i % 2)) -eq 0 ]; then
      a=$(run "$cores" ref.avi "$refdir/build/demo")
      b=$(run "$cores" new.avi "$build/demo")
    else
      b=$(run "$cores" new.avi "$build/demo")
      a=$(run "$cores" ref.avi "$refdir/build/demo")
    fi
    cmp -s ref.avi new.avi && same=same || same=DIFFERENT
    echo "$a $b $same" >> pairs
    i=$((i + 1))
  done
  awk -v show="$show" -v cores="$cores" '
    { ra[NR] = show / $1; rb[NR] = show / $2; q[NR] = $1 / $2; if ($3 != "same") bad++ }
    function sort(v, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j-1] > v[j]; j--) { t = v[j]; v[j] = v[j-1]; v[j-1] = t } }
    function median(v, n) { return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
    END {
      n = NR
      printf "cores %s (%s seconds), %d pairs (reference, this build):\n", cores, cores ~ /[-,]/ ? "wall" : "CPU", n
      for (i = 1; i <= n; i++) printf "  %7.1f x  %7.1f x real time   ratio %.2f\n", ra[i], rb[i], q[i]
      sort(ra, n); sort(rb, n); sort(q, n)
      printf "  median %.1f x -> %.1f x real time; ratio min %.2f, median %.2f; files %s\n",
             median(ra, n), median(rb, n), q[1], median(q, n), bad ? "DIFFER" : "byte-identical in every pair"
    }' pairs
done

echo "== where this build's time goes (perf, one core)"
if command -v perf >/dev/null && perf record -q -o perf.data taskset -c "$one" "$build/demo" /REC p.avi /FAST >/dev/null 2>&1; then
  perf report -i perf.data --no-children --sort sym --stdio 2>/dev/null | awk '
    /^ *[0-9.]+%/ {
      p = $1; sub("%", "", p); s = $0
      if (s ~ /deflate|span_tokens|span_masked|match_bits/) k = "deflate"
      else if (s ~ /zmbv|encode_|delta_body|block_rows|mark_blocks|key_header|colour_row|xor_row|write_chunk/) k = "ZMBV encoder"
      else if (s ~ /avi_|recorder_/) k = "AVI writer and recording loop"
      else if (s ~ /mosaic|render_band/) k = "word mosaic"
      else if (s ~ /memmove|memcpy|memset|memcmp/) k = "copies and clears (libc)"
      else if (s ~ /mix_|audio_|voice|sample/) k = "audio mixer"
      else if (s ~ /\[k\]/) k = "kernel (file writes)"
      else if (s ~ /fill_|draw_|clip_|blit|line|polygon|circle|pen_/) k = "drawing primitives"
      else if (s ~ /band_|noise|lattice|rng_|fx_|sine/) k = "band data, noise, maths"
      else k = "scenes and the rest"
      share[k] += p
    }
    END { for (k in share) printf "  %5.1f%%  %s\n", share[k], k | "sort -rn"; close("sort -rn") }'
else
  echo "perf cannot run here: no shares"
fi
