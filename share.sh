#!/usr/bin/env bash
# Turns a recording of the show into a file anyone can play, chosen by the output's extension:
#   ./share.sh DEMO.AVI show.mp4     H.264 High (yuv420p) + AAC, fast start: browsers, phones
#   ./share.sh DEMO.AVI show.webm    VP9 + Opus
#   ./share.sh DEMO.AVI show.gif     animated GIF, 35 frames per second, for short clips
# The picture keeps the screen's 4:3 shape with every source pixel the same size: by default
# 1600 x 1200, each pixel 5 x 6 (square samples). --size WxH asks for another size: a multiple
# of 1600 x 1200, or (MP4 and WebM) a multiple of 320 x 200, whose pixels are then k x k samples
# stretched to 4:3 by the file's sample aspect ratio.
# Progress with the time left goes to standard error when it is a terminal.
set -uo pipefail

# Installed (cmake --install, the Debian package), this script is demo-poemes-share and the
# program demo-poemes; its messages then name those.
name=${0##*/}
if [ "$name" = share.sh ]; then
  command_name=./share.sh recorder=build/demo
else
  command_name=$name recorder=${name%-share}
fi

usage() {
  cat <<TEXT
usage: $command_name RECORDING OUTPUT [--size WxH] [--force]
  OUTPUT ends in .mp4 (H.264 + AAC), .webm (VP9 + Opus) or .gif (animated, for short clips)
  --size WxH  picture size: 1600x1200 (default) or a multiple of it; for .mp4 and .webm also
              320x200, 640x400, 960x600 or 1280x800 (pixels shown at 4:3 by the aspect ratio)
  --force     replace OUTPUT when it exists
TEXT
}

refuse() {  # what is wrong, then what to do
  printf '%s: %s\n' "$name" "$1" >&2
  [ -n "${2:-}" ] && printf '  %s\n' "$2" >&2
  exit "${3:-1}"
}

input="" output="" size="1600x1200" force=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --size) [ $# -ge 2 ] || refuse "--size needs a value such as 1600x1200" "" 2
            size="$2"; shift 2 ;;
    --size=*) size="${1#--size=}"; shift ;;
    --force) force=1; shift ;;
    -*) refuse "unknown option $1" "see $command_name --help" 2 ;;
    *) if [ -z "$input" ]; then input="$1"
       elif [ -z "$output" ]; then output="$1"
       else refuse "too many arguments ($1)" "see $command_name --help" 2; fi
       shift ;;
  esac
done
[ -n "$input" ] && [ -n "$output" ] || { usage >&2; exit 2; }

ext="${output##*.}"
ext="${ext,,}"
[ "$ext" = "$output" ] && ext=""
case "$ext" in
  mp4|webm|gif) ;;
  *) refuse "cannot tell the format of '$output' from its extension" \
            "name the output .mp4 (plays everywhere), .webm or .gif" 2 ;;
esac

for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null 2>&1 ||
    refuse "$tool is not installed" "install it: sudo apt-get install ffmpeg (or run scripts/install-deps.sh)"
done

[ -e "$input" ] || refuse "'$input' does not exist" "give the file that /REC wrote (DEMO.AVI by default)"
[ -f "$input" ] && [ -r "$input" ] || refuse "'$input' is not a readable file" "give the file that /REC wrote"
# A recording of the show: a RIFF AVI whose video stream is ZMBV at 320 x 200.
head=$(head -c 12 -- "$input" | tr -c 'A-Za-z ' '.')
probe=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height \
          -of default=nw=1 -- "$input" 2>/dev/null | tr '\n' ' ')
if [ "${head:0:4}" != "RIFF" ] || [ "${head:8:4}" != "AVI " ] ||
   [ "$probe" != "codec_name=zmbv width=320 height=200 " ]; then
  refuse "'$input' is not a recording of the show (a RIFF AVI with 320 x 200 ZMBV video)" \
         "record one first: $recorder /REC show.avi /FAST"
fi
if [ -e "$output" ] && [ "$force" -ne 1 ]; then
  refuse "'$output' already exists" "remove it or add --force"
fi
in_abs=$(realpath -- "$input")
out_abs=$(realpath -m -- "$output")
[ "$in_abs" != "$out_abs" ] || refuse "the output would overwrite the recording" "choose another name"

[[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || refuse "--size must be WIDTHxHEIGHT, such as 1600x1200" "" 2
w=$((10#${BASH_REMATCH[1]})) h=$((10#${BASH_REMATCH[2]}))
sar=""
if [ "$w" -gt 0 ] && [ $((w % 1600)) -eq 0 ] && [ $((w / 1600 * 1200)) -eq "$h" ]; then
  sar="1"
elif [ "$ext" != "gif" ] && [ "$w" -gt 0 ] && [ $((w % 320)) -eq 0 ] && [ $((w / 320 * 200)) -eq "$h" ]; then
  sar="5/6"  # k x k samples per pixel, each sample 5/6 as wide as tall: 4:3 on the screen
fi
[ -n "$sar" ] || refuse "--size $size would make some pixels larger than others" \
  "use 1600x1200 or a multiple$([ "$ext" != gif ] && echo ', or 320x200, 640x400, 960x600, 1280x800')" 2

scale="scale=${w}:${h}:flags=neighbor,setsar=${sar}"
case "$ext" in
  mp4)
    codec=(-vf "$scale" -c:v libx264 -profile:v high -pix_fmt yuv420p -preset medium -crf 18
           -c:a aac -b:a 128k -ar 48000 -movflags +faststart) ;;
  webm)
    # The realtime preset: the "good" one takes seven times as long for half the size.
    codec=(-vf "$scale" -c:v libvpx-vp9 -pix_fmt yuv420p -crf 32 -b:v 0 -deadline realtime
           -cpu-used 6 -row-mt 1 -tile-columns 2 -c:a libopus -b:a 96k -ar 48000) ;;
  gif)
    # Each frame gets its own palette, made from its own colours (at most 256, as on the
    # screen), so no colour is dithered or shifted; half the frame rate loses nothing, since
    # the scenes draw every second frame, and keeps each delay at 2 or 3 hundredths (browsers
    # slow down shorter ones).
    codec=(-an -filter_complex "[0:v]fps=35,${scale},split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=single[p];[b][p]paletteuse=new=1:dither=none"
           -loop 0) ;;
esac

duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 -- "$input" 2>/dev/null)
[[ "$duration" =~ ^[0-9.]+$ ]] || duration=0
total_us=$(awk -v d="$duration" 'BEGIN { printf "%d", d * 1000000 }')

log=$(mktemp)
tmp="${out_abs%/*}/.share.$$.${ext}"
trap 'rm -f "$log" "$tmp"' EXIT
trap 'exit 130' INT TERM

show_progress=0
[ -t 2 ] && show_progress=1
start=$(date +%s.%N)
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in_abs" "${codec[@]}" \
       -progress pipe:1 -nostats -f "$ext" "$tmp" 2>"$log" |
  while IFS='=' read -r key value; do
    [ "$key" = "out_time_us" ] || continue
    [ "$show_progress" -eq 1 ] && [ "$total_us" -gt 0 ] || continue
    [[ "$value" =~ ^[0-9]+$ ]] || continue
    awk -v name="$name" -v done="$value" -v total="$total_us" -v start="$start" -v now="$(date +%s.%N)" 'BEGIN {
      if (done > total) done = total
      pct = 100 * done / total; spent = now - start
      left = done > 0 ? spent * (total - done) / done : 0
      printf "\r%s: %3d%%  %6.1f of %.1f s  about %d s left ", name, pct, done / 1e6, total / 1e6, left + 0.5 > "/dev/stderr"
    }'
  done
status=${PIPESTATUS[0]}
[ "$show_progress" -eq 1 ] && printf '\r\033[K' >&2
if [ "$status" -ne 0 ]; then
  printf '%s: ffmpeg could not write %s:\n' "$name" "$output" >&2
  sed 's/^/  /' "$log" >&2
  exit 1
fi
mv -f -- "$tmp" "$out_abs" || refuse "cannot write '$output'" "check the folder's permissions"
printf '%s: wrote %s (%s x %s, %.1f s)\n' "$name" "$output" "$w" "$h" "$duration" >&2
