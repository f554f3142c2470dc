#!/usr/bin/env bash
# How large share.sh's GIF is against the recording's own picture data, scene by scene: the
# factor that share.sh's size estimate for a long GIF uses (bytes of GIF at 1600 x 1200 per
# byte of ZMBV video in the same part), and the wall and CPU time per second of show.
#   bench/share/gif_size.sh RECORDING [SCENE...]   (a recording of the built-in order)
set -euo pipefail
avi=${1:?usage: gif_size.sh RECORDING [SCENE...]}
shift
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || mapfile -t scenes < <(seq 1 19)
src=$(cd "$(dirname "$0")/../.." && pwd)
spans=$src/build/scene-spans.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffprobe -v error -select_streams v:0 -show_entries packet=pts,size -of csv=p=0 "$avi" >"$work/packets"
printf '%5s %7s %9s %9s %7s %8s %8s\n' scene seconds zmbv_MB gif_MB factor wall_s cpu_s
total_zmbv=0 total_gif=0
for s in "${scenes[@]}"; do
  read -r first count < <(awk -v n="$s" '$1 == n { print $2, $3 }' "$spans")
  zmbv=$(awk -F, -v a="$first" -v b=$((first + count)) '$1 >= a && $1 < b { s += $2 } END { print s }' "$work/packets")
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$src/share.sh" "$avi" "$work/s.gif" --scene "$s" --force 2>/dev/null
  read -r wall user sys <"$work/time"
  gif=$(stat -c %s "$work/s.gif")
  total_zmbv=$((total_zmbv + zmbv)) total_gif=$((total_gif + gif))
  awk -v s="$s" -v n="$count" -v z="$zmbv" -v g="$gif" -v w="$wall" -v c="$(echo "$user + $sys" | bc)" 'BEGIN {
    printf "%5d %7.1f %9.2f %9.2f %7.2f %8.1f %8.1f\n", s, n / 70, z / 1e6, g / 1e6, g / z, w, c }'
done
awk -v z="$total_zmbv" -v g="$total_gif" 'BEGIN { printf "all: %.1f MB of GIF for %.1f MB of ZMBV: factor %.2f\n", g / 1e6, z / 1e6, g / z }'
