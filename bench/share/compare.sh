#!/usr/bin/env bash
# Encoder settings for share.sh, compared on one recording: for each candidate the wall and CPU
# time of the encode, the file's size and its Y-PSNR against the recording scaled the same way
# (1600 x 1200, each pixel 5 x 6, BT.709 in full range, as share.sh makes it), measured at the recording's 70 frames
# per second so that a frame shown a tick early or late counts as an error. The machine may be
# shared: CPU time (user + system) is the figure that does not depend on the others' load.
#   bench/share/compare.sh RECORDING [FROM SECONDS] [CANDIDATE...]
# A candidate is NAME (one of the list below, or share.sh.mp4 and share.sh.webm: share.sh
# itself); without any, all of them run. FROM and SECONDS pick a part of the recording (0 and
# all of it by default; whole seconds).
set -euo pipefail
avi=${1:?usage: compare.sh RECORDING [FROM SECONDS] [CANDIDATE...]}
from=${2:-0} seconds=${3:-0}
shift $(( $# < 3 ? $# : 3 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scale="scale=1600:1200:flags=neighbor:out_color_matrix=bt709:out_range=pc,format=yuv420p"
# Exact duplicates only (no 8 x 8 block may differ at all), compared in RGB.
dedup=vfr
tags=(-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range pc)

# name | container | frame selection (a filter before the scale) | encoder arguments
candidates=(
  # which frames: every recorded one, every second one, or those that differ from the one before
  "x264-medium-crf18-all70|mp4||-c:v libx264 -preset medium -crf 18"
  "x264-medium-crf18-fps35|mp4|fps=35|-c:v libx264 -preset medium -crf 18"
  "x264-medium-crf18-vfr|mp4|$dedup|-c:v libx264 -preset medium -crf 18"
  # H.264: preset, tune and constant rate factor
  "x264-veryfast-crf18-vfr|mp4|$dedup|-c:v libx264 -preset veryfast -crf 18"
  "x264-veryfast-crf23-vfr|mp4|$dedup|-c:v libx264 -preset veryfast -crf 23"
  "x264-faster-crf23-vfr|mp4|$dedup|-c:v libx264 -preset faster -crf 23"
  "x264-medium-crf23-vfr|mp4|$dedup|-c:v libx264 -preset medium -crf 23"
  "x264-medium-crf26-vfr|mp4|$dedup|-c:v libx264 -preset medium -crf 26"
  "x264-veryfast-crf26-anim-vfr|mp4|$dedup|-c:v libx264 -preset veryfast -tune animation -crf 26"
  "x264-faster-crf23-anim-vfr|mp4|$dedup|-c:v libx264 -preset faster -tune animation -crf 23"
  "x264-faster-crf26-anim-vfr|mp4|$dedup|-c:v libx264 -preset faster -tune animation -crf 26"
  "x264-faster-crf28-anim-vfr|mp4|$dedup|-c:v libx264 -preset faster -tune animation -crf 28"
  "x264-medium-crf23-anim-vfr|mp4|$dedup|-c:v libx264 -preset medium -tune animation -crf 23"
  "x264-medium-crf26-anim-vfr|mp4|$dedup|-c:v libx264 -preset medium -tune animation -crf 26"
  "x264-medium-crf28-anim-vfr|mp4|$dedup|-c:v libx264 -preset medium -tune animation -crf 28"
  "x264-medium-crf30-anim-vfr|mp4|$dedup|-c:v libx264 -preset medium -tune animation -crf 30"
  "x264-slow-crf23-anim-vfr|mp4|$dedup|-c:v libx264 -preset slow -tune animation -crf 23"
  "x264-medium-crf28-vfr|mp4|$dedup|-c:v libx264 -preset medium -crf 28"
  # VP9: deadline, speed and constant quality
  "vp9-rt6-crf32-all70|webm||-c:v libvpx-vp9 -crf 32 -b:v 0 -deadline realtime -cpu-used 6 -row-mt 1 -tile-columns 2"
  "vp9-rt6-crf32-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 32 -b:v 0 -deadline realtime -cpu-used 6 -row-mt 1 -tile-columns 2"
  "vp9-rt8-crf32-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 32 -b:v 0 -deadline realtime -cpu-used 8 -row-mt 1 -tile-columns 2"
  "vp9-good4-crf32-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 32 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 -tile-columns 2"
  "vp9-good4-crf36-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 36 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 -tile-columns 2"
  "vp9-good4-crf40-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 40 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 -tile-columns 2"
  "vp9-good5-crf36-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 36 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -tile-columns 2"
  "vp9-good5-crf36-screen-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 36 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -tile-columns 2 -tune-content screen"
  "vp9-good2-crf36-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 36 -b:v 0 -deadline good -cpu-used 2 -row-mt 1 -tile-columns 2"
  "vp9-good5-crf40-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 40 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -tile-columns 2"
  "vp9-good5-crf44-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 44 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -tile-columns 2"
  "vp9-good5-crf48-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 48 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -tile-columns 2"
  "vp9-good5-crf44-screen-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 44 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -tile-columns 2 -tune-content screen"
  "vp9-good4-crf44-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 44 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 -tile-columns 2"
  "vp9-rt5-crf44-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 44 -b:v 0 -deadline realtime -cpu-used 5 -row-mt 1 -tile-columns 2"
  "vp9-good5-crf40-aq0-vfr|webm|$dedup|-c:v libvpx-vp9 -crf 40 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -tile-columns 2 -aq-mode 0"
  # AV1 (WebM holds it too): SVT-AV1's presets, with and without its screen content tools
  "av1-svt8-crf35-vfr|webm|$dedup|-c:v libsvtav1 -preset 8 -crf 35"
  "av1-svt8-crf40-vfr|webm|$dedup|-c:v libsvtav1 -preset 8 -crf 40"
  "av1-svt10-crf40-vfr|webm|$dedup|-c:v libsvtav1 -preset 10 -crf 40"
  "av1-svt8-crf40-scm-vfr|webm|$dedup|-c:v libsvtav1 -preset 8 -crf 40 -svtav1-params scm=1"
  "av1-svt6-crf40-vfr|webm|$dedup|-c:v libsvtav1 -preset 6 -crf 40"
  "av1-svt10-crf48-vfr|webm|$dedup|-c:v libsvtav1 -preset 10 -crf 48"
  "av1-svt12-crf44-vfr|webm|$dedup|-c:v libsvtav1 -preset 12 -crf 44"
  "av1-svt10-crf44-vfr|webm|$dedup|-c:v libsvtav1 -preset 10 -crf 44"
  "av1-svt8-crf44-vfr|webm|$dedup|-c:v libsvtav1 -preset 8 -crf 44"
)

part=()
[ "$from" != 0 ] && part+=(-ss "$from")
[ "$seconds" != 0 ] && part+=(-t "$seconds")
frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$avi")
[ "$seconds" != 0 ] && frames=$((seconds * 70))
share_args=(--force)
[ "$from" != 0 ] && share_args+=(--from "$from")
[ "$seconds" != 0 ] && share_args+=(--to $((from + seconds)))
candidates+=("share.sh.mp4|mp4|share|" "share.sh.webm|webm|share|")

printf '%-30s %8s %8s %9s %7s %7s\n' candidate wall_s cpu_s size_MB frames Y-PSNR
for c in "${candidates[@]}"; do
  IFS='|' read -r name container select encoder <<<"$c"
  if [ $# -gt 0 ]; then
    want=0; for n in "$@"; do [ "$n" = "$name" ] && want=1; done
    [ "$want" -eq 1 ] || continue
  fi
  out="$work/$name.$container"
  case "$select" in
    share) command=("$(dirname "$0")/../../share.sh" "$avi" "$out" "${share_args[@]}") ;;
    vfr)  # the frames that differ from the one before, and the last one (which ends the part)
      graph="[0:v]format=gbrp,split[a][b];[a]mpdecimate=hi=0:lo=0:frac=0:max=0[d];"
      graph+="[b]select='gte(t\\,$(awk -v n="$frames" 'BEGIN { print (n - 1.5) / 70 }'))'[l];"
      graph+="[d][l]interleave,${scale}[v]"
      # shellcheck disable=SC2206
      command=(ffmpeg -nostdin -v error -y "${part[@]}" -i "$avi" -an -filter_complex "$graph"
               -map "[v]" -fps_mode vfr -r 70 $encoder "${tags[@]}" "$out") ;;
    *)  # shellcheck disable=SC2206
      command=(ffmpeg -nostdin -v error -y "${part[@]}" -i "$avi" -an -vf "${select:+$select,}$scale"
               $encoder "${tags[@]}" "$out") ;;
  esac
  /usr/bin/time -f "%e %U %S" -o "$work/time" "${command[@]}" 2>"$work/err" ||
    { cat "$work/err"; continue; }
  read -r wall user sys <"$work/time"
  size=$(stat -c %s "$out")
  packets=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$out")
  # Back to 70 frames a second (each frame held until the next), against every recorded frame;
  # from the first frame (WebM starts the picture a few milliseconds in, after Opus's priming),
  # in full range as decoded (a full-range H.264 decodes as yuvj420p, which format=yuv420p
  # alone would squeeze into the limited range).
  psnr=$(ffmpeg -nostdin -v info -i "$out" "${part[@]}" -i "$avi" -filter_complex \
           "[0:v]setpts=PTS-STARTPTS,fps=70,scale=in_range=pc:out_range=pc,format=yuv420p,setsar=1[a];[1:v]${scale}[b];[a][b]psnr" -an -f null - 2>&1 |
         sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1)
  printf '%-30s %8.1f %8.1f %9.1f %7d %7s\n' "$name" "$wall" "$(echo "$user + $sys" | bc)" \
         "$(echo "scale=1; $size / 1000000" | bc)" "$packets" "$psnr"
  rm -f "$out"
done
