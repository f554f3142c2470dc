#!/usr/bin/env bash
# Turns a recording of the show into a file anyone can play, chosen by the output's extension:
#   ./share.sh DEMO.AVI show.mp4     H.264 High (yuv420p) + AAC, fast start: browsers, phones
#   ./share.sh DEMO.AVI show.webm    AV1 + Opus
#   ./share.sh DEMO.AVI show.gif     animated GIF, for short clips
# The picture keeps the screen's 4:3 shape with every source pixel the same size: by default
# 1600 x 1200, each pixel 5 x 6 (square samples). --size WxH asks for another size: a multiple
# of 1600 x 1200, or (MP4 and WebM) a multiple of 320 x 200, whose pixels are then k x k samples
# stretched to 4:3 by the file's sample aspect ratio. --from, --to and --scene take a part.
# Progress with the time left goes to standard error when it is a terminal.
#
# The scenes draw every second tick and hold a picture through pauses and cards, so most of a
# recording's 70 frames a second repeat the one before: only the frames that differ are
# encoded, each kept on screen until the next (variable frame rate), which keeps every drawn
# frame at its own tick. The encoder settings are those measured by bench/share/compare.sh.
set -uo pipefail

# Installed (cmake --install, the Debian package), this script is demo-poemes-share and the
# program demo-poemes; its messages then name those.
name=${0##*/}
if [ "$name" = share.sh ]; then
  command_name=./share.sh recorder=build/demo
else
  command_name=$name recorder=${name%-share}
fi
here=$(dirname -- "$(realpath -- "$0")")

usage() {
  cat <<TEXT
usage: $command_name RECORDING OUTPUT [--from TIME] [--to TIME] [--scene N] [--size WxH] [--force]
  OUTPUT ends in .mp4 (H.264 + AAC), .webm (AV1 + Opus) or .gif (animated, for short clips)
  --from TIME  start there (seconds, 90, or minutes:seconds, 1:30); --to TIME  end there
  --scene N    scene N (1..19) alone, from a recording of the built-in order
  --size WxH   picture size: 1600x1200 (default) or a multiple of it; for .mp4 and .webm also
               320x200, 640x400, 960x600 or 1280x800 (pixels shown at 4:3 by the aspect ratio)
  --force      replace OUTPUT when it exists; make a GIF longer than a minute
TEXT
}

refuse() {  # what is wrong, then what to do
  printf '%s: %s\n' "$name" "$1" >&2
  [ -n "${2:-}" ] && printf '  %s\n' "$2" >&2
  exit "${3:-1}"
}

# A time value as the program reads one: seconds (90) or minutes:seconds (1:30), in seconds.
seconds_of() {
  local v=$2
  if [[ "$v" =~ ^[0-9]{1,9}$ ]]; then
    echo $((10#$v))
  elif [[ "$v" =~ ^([0-9]{1,9}):([0-9]{1,9})$ ]]; then
    echo $((10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]}))
  else
    refuse "$1 $v is not a time" "give seconds (90) or minutes:seconds (1:30)" 2
  fi
}

input="" output="" size="1600x1200" force=0 from="" to="" scene=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --size|--from|--to|--scene)
      [ $# -ge 2 ] || refuse "$1 needs a value" "see $command_name --help" 2
      declare "${1#--}=$2"; shift 2 ;;
    --size=*|--from=*|--to=*|--scene=*)
      option=${1%%=*}; declare "${option#--}=${1#*=}"; shift ;;
    --force) force=1; shift ;;
    -*) refuse "unknown option $1" "see $command_name --help" 2 ;;
    *) if [ -z "$input" ]; then input="$1"
       elif [ -z "$output" ]; then output="$1"
       else refuse "too many arguments ($1)" "see $command_name --help" 2; fi
       shift ;;
  esac
done
[ -n "$input" ] && [ -n "$output" ] || { usage >&2; exit 2; }

# The format comes from the file name's extension, in any letter case: "mp4" or ".mp4" alone
# is a name without one.
base=${output##*/}
ext=""
[[ "$base" == ?*.* ]] && ext="${base##*.}"
ext="${ext,,}"
case "$ext" in
  mp4|webm|gif) ;;
  *) refuse "cannot tell the format of '$output' from its extension" \
            "name the output .mp4 (plays everywhere), .webm or .gif" 2 ;;
esac

[[ "$size" =~ ^([0-9]{1,6})x([0-9]{1,6})$ ]] || refuse "--size must be WIDTHxHEIGHT, such as 1600x1200" "" 2
w=$((10#${BASH_REMATCH[1]})) h=$((10#${BASH_REMATCH[2]}))
sar=""
if [ "$w" -gt 0 ] && [ $((w % 1600)) -eq 0 ] && [ $((w / 1600 * 1200)) -eq "$h" ]; then
  sar="1"
elif [ "$ext" != "gif" ] && [ "$w" -gt 0 ] && [ $((w % 320)) -eq 0 ] && [ $((w / 320 * 200)) -eq "$h" ]; then
  sar="5/6"  # k x k samples per pixel, each sample 5/6 as wide as tall: 4:3 on the screen
fi
[ -n "$sar" ] || refuse "--size $size would make some pixels larger than others" \
  "use 1600x1200 or a multiple$([ "$ext" != gif ] && echo ', or 320x200, 640x400, 960x600, 1280x800')" 2

if [ -n "$scene" ]; then
  [ -z "$from" ] && [ -z "$to" ] ||
    refuse "--scene takes the scene's own span: it goes without --from and --to" "" 2
  [[ "$scene" =~ ^[0-9]{1,2}$ ]] && [ $((10#$scene)) -ge 1 ] && [ $((10#$scene)) -le 19 ] ||
    refuse "--scene $scene is not a scene of the show" "give a number from 1 to 19" 2
  scene=$((10#$scene))
fi
from_s="" to_s=""
if [ -n "$from" ]; then from_s=$(seconds_of --from "$from") || exit 2; fi
if [ -n "$to" ]; then to_s=$(seconds_of --to "$to") || exit 2; fi
if [ -n "$to_s" ] && [ "${from_s:-0}" -ge "$to_s" ]; then
  refuse "--to $to is not after --from ${from:-0}" "" 2
fi

for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null 2>&1 ||
    refuse "$tool is not installed" "install it: sudo apt-get install ffmpeg (or run scripts/install-deps.sh)"
done

# Debian's ffmpeg has them all; a build of ffmpeg without one would fail only at the start of
# the conversion, with its own words.
case "$ext" in
  mp4) encoders="libx264 aac" ;;
  webm) encoders="libsvtav1 libopus" ;;
  gif) encoders="gif" ;;
esac
available=$(ffmpeg -hide_banner -encoders 2>/dev/null | awk '{ print $2 }')
for encoder in $encoders; do
  grep -qx -- "$encoder" <<<"$available" ||
    refuse "this ffmpeg cannot encode with $encoder, which a .$ext needs" \
           "install Debian's ffmpeg (sudo apt-get install ffmpeg), or choose another format"
done

[ -e "$input" ] || refuse "'$input' does not exist" "give the file that /REC wrote (DEMO.AVI by default)"
[ -f "$input" ] && [ -r "$input" ] || refuse "'$input' is not a readable file" "give the file that /REC wrote"
in_abs=$(realpath -- "$input")
out_abs=$(realpath -m -- "$output")
[ "$in_abs" != "$out_abs" ] || refuse "'$output' is the recording itself" "choose another name for the output"

# The output's folder, as the user gave it (the current folder when the name has none).
folder=.
[[ "$output" == */* ]] && folder=${output%/*} && folder=${folder:-/}
if [ ! -e "$folder" ]; then
  refuse "the folder '$folder' does not exist" "create it first (mkdir -p '$folder') or write the output elsewhere"
fi
[ -d "$folder" ] || refuse "'$folder' is not a folder" "write the output in a folder"
[ -w "${out_abs%/*}/" ] || refuse "cannot write in the folder '$folder'" "check its permissions or write the output elsewhere"
[ ! -d "$output" ] || refuse "'$output' is a folder" "give a file name"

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

# The part, in frames of the recording (70 a second): first, and end (the frame after it).
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 -- "$input" 2>/dev/null)
[[ "$duration" =~ ^[0-9.]+$ ]] || duration=0
frames=$(awk -v d="$duration" 'BEGIN { printf "%d", d * 70 + 0.5 }')
seconds_text() { awk -v f="$1" 'BEGIN { printf "%.2f", f / 70 }'; }
first=0 end=$frames
if [ -n "$scene" ]; then
  # Where each scene lies in a recording of the built-in order: a table the build makes from
  # the scenes' timing (next to the program), installed in the show's share folder.
  spans=""
  for f in "$here/build/scene-spans.txt" "$here/../share/demo-poemes/scene-spans.txt"; do
    [ -f "$f" ] && { spans=$f; break; }
  done
  [ -n "$spans" ] || refuse "cannot find where the scenes lie (scene-spans.txt, made by the build)" \
                            "build the program first: cmake --build build"
  read -r first count < <(awk -v n="$scene" '$1 == n { print $2, $3 }' "$spans")
  [ -n "${count:-}" ] || refuse "scene $scene is missing from $spans" "build the program again"
  end=$((first + count))
  [ "$end" -le "$frames" ] ||
    refuse "'$input' ends at $(seconds_text "$frames") s, before scene $scene does ($(seconds_text "$end") s)" \
           "--scene reads a recording of the built-in order, whole: $recorder /REC show.avi /FAST"
else
  [ -n "$from_s" ] && first=$((from_s * 70))
  [ -n "$to_s" ] && [ $((to_s * 70)) -lt "$end" ] && end=$((to_s * 70))
  [ "$first" -lt "$frames" ] ||
    refuse "'$input' is only $(seconds_text "$frames") s long: --from $from is past its end" ""
fi
microseconds() { local us=$(($1 * 1000000 / 70)); printf '%d.%06d' $((us / 1000000)) $((us % 1000000)); }
if [ "$ext" = gif ] && [ $((end - first)) -ge 2 ]; then
  # A GIF keeps its frames two ticks apart (below): a part that opens on the last tick of a
  # picture starts a tick later, so that the picture drawn next is not the one left out.
  opening=$(ffmpeg -nostdin -v error -ss "$(microseconds "$first")" -i "$in_abs" -an \
              -frames:v 2 -f framemd5 -pix_fmt rgb24 - 2>/dev/null | grep -v '^#' | awk -F, '{ print $NF }' | uniq | wc -l)
  [ "$opening" -eq 2 ] && first=$((first + 1))
fi
part=()
# Times in whole microseconds, rounded down: the first frame starts just after the seek point
# and the end falls just before the frame after the part, so neither is taken or lost by rounding.
[ "$first" -gt 0 ] && part+=(-ss "$(microseconds "$first")")
[ "$end" -lt "$frames" ] && part+=(-t "$(microseconds $((end - first)))")
length_s=$(seconds_text $((end - first)))

# Only the frames that differ from the one before (compared in RGB, exactly), each shown until
# the next, and the part's last frame, whose end is the part's end.
n=$((end - first))
halves() { awk -v h="$1" 'BEGIN { printf "%.6f", h / 140 }'; }  # half ticks, in seconds
changed="format=gbrp,split[all][end];[all]mpdecimate=hi=0:lo=0:frac=0:max=0"
last="[end]select='gte(t\,$(halves $((2 * n - 3))))'[last]"
if [ "$ext" = gif ]; then
  # A GIF counts its delays in hundredths of a second, and browsers slow a delay below 2 to a
  # tenth: a frame drawn a tick after the one before (in a fade) waits for the next tick, and
  # the frames kept stand at least two ticks apart, the last one too.
  changed+=",select='(isnan(prev_selected_t)+gte(t-prev_selected_t\,$(halves 3)))*lt(t\,$(halves $((2 * n - 5))))'"
fi
frames_shown="[0:v]${changed}[changed];${last};[changed][last]interleave"
scale="scale=${w}:${h}:flags=neighbor"
# BT.709 in full range, and said so (a player that guesses shifts the colours): in Chromium the
# full range keeps lit pixels within a level of the recording's on average, where the limited
# range is 1.2 to 1.7 levels off in blue (bench/share/README.md).
yuv="${scale}:out_color_matrix=bt709:out_range=pc,format=yuv420p,setsar=${sar}"
tags=(-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range pc)
case "$ext" in
  mp4)
    codec=(-filter_complex "${frames_shown},${yuv}[v]" -map "[v]" -map 0:a -c:v libx264 -profile:v high
           -preset medium -tune animation -crf 28 "${tags[@]}"
           -c:a aac -b:a 128k -ar 48000 -movflags +faststart) ;;
  webm)
    # AV1 (SVT-AV1): at the MP4's quality about half its size, where VP9 was larger than the
    # MP4 at every setting tried, and slower.
    codec=(-filter_complex "${frames_shown},${yuv}[v]" -map "[v]" -map 0:a -c:v libsvtav1 -preset 10
           -crf 44 "${tags[@]}" -c:a libopus -b:a 96k -ar 48000) ;;
  gif)
    # Each frame gets its own palette, made from its own colours (at most 256, as on the
    # screen), so no colour is dithered or shifted. The palette is taken at 320 x 200, where
    # the colours are the same and there are 30 times fewer pixels to count. Each frame is
    # whole: the encoder finds what changed by comparing palette indices, which with a palette
    # per frame leaves pixels of the frame before (and the files are no smaller).
    codec=(-filter_complex "${frames_shown},split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=single[p];[b]${scale}[c];[c][p]paletteuse=new=1:dither=none[v]"
           -map "[v]" -loop 0 -final_delay 2 -gifflags 0) ;;
esac
# Each frame at its own tick of the recording; the last one lasts one tick.
codec+=(-fps_mode vfr -r 70)

if [ "$ext" = gif ] && [ $((end - first)) -gt $((60 * 70)) ] && [ "$force" -ne 1 ]; then
  # About as many bytes as the recording's own pictures in the part, times a factor measured
  # on the show (bench/share/compare.sh --gif), per 1600 x 1200.
  video_bytes=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts,size -of csv=p=0 \
                  -- "$input" 2>/dev/null |
                awk -F, -v first="$first" -v end="$end" '$1 >= first && $1 < end { s += $2 } END { printf "%d", s }')
  estimate=$(awk -v b="$video_bytes" -v k=$((w / 1600)) 'BEGIN { printf "%d", b * 4.0 * k * k / 1e6 + 0.5 }')
  refuse "a GIF of $length_s s would take about $estimate MB (an estimate) and long to make" \
         "add --force to make it anyway, take a part (--from, --to, --scene), or share an .mp4" 1
fi

log=$(mktemp)
tmp="${out_abs%/*}/.share.$$.${ext}"
trap 'rm -f "$log" "$tmp"' EXIT
trap 'exit 130' INT TERM

show_progress=0
[ -t 2 ] && show_progress=1
total_us=$(( (end - first) * 1000000 / 70 ))
start=$(date +%s.%N)
ffmpeg -nostdin -hide_banner -loglevel error -y "${part[@]}" -i "$in_abs" "${codec[@]}" \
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
  printf '%s: ffmpeg could not write %s (exit status %d):\n' "$name" "$output" "$status" >&2
  sed 's/^/  /' "$log" >&2
  exit 1
fi
mv -f -- "$tmp" "$out_abs" || refuse "cannot write '$output'" "check the folder's permissions"
what=""
[ "$first" -gt 0 ] || [ "$end" -lt "$frames" ] &&
  what=", $(seconds_text "$first") to $(seconds_text "$end") s of the recording"
[ -n "$scene" ] && what="$what, scene $scene"
printf '%s: wrote %s (%s x %s, %s s%s)\n' "$name" "$output" "$w" "$h" "$length_s" "$what" >&2
