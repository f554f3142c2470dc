#!/usr/bin/env bash
# share.sh on a real 10-second recording: each format as ffprobe and ffmpeg's decoder see it,
# and each refusal with its message and exit code.
#   share_test.sh <source dir> <build dir> <work dir>
set -uo pipefail
src=$1 build=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
share="$src/share.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
probe() { ffprobe -v error -of default=nw=1 "$@"; }

"$build/demo" /REC ten.avi /TIME 10 /FAST >/dev/null 2>&1 </dev/null || { echo "recording failed"; exit 1; }

# Within one frame (1/70 s) of the recording's 10 s.
near_ten() { awk -v d="$1" 'BEGIN { exit !(d > 10 - 1/70 && d < 10 + 1/70) }'; }

"$share" ten.avi show.mp4 2>err.txt || fail "mp4 export: $(cat err.txt)"
v=$(probe -select_streams v:0 -show_entries stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio show.mp4)
for want in codec_name=h264 profile=High pix_fmt=yuv420p width=1600 height=1200 sample_aspect_ratio=1:1; do
  grep -qx "$want" <<<"$v" || fail "mp4 video: want $want in: $v"
done
[ "$(probe -select_streams a:0 -show_entries stream=codec_name show.mp4)" = codec_name=aac ] || fail "mp4 audio is not AAC"
for s in v a; do
  d=$(probe -select_streams $s:0 -show_entries stream=duration show.mp4 | cut -d= -f2)
  near_ten "$d" || fail "mp4 $s duration $d"
done
# Fast start: the index (moov) comes before the media (mdat).
moov=$(grep -abo moov show.mp4 | head -1 | cut -d: -f1)
mdat=$(grep -abo mdat show.mp4 | head -1 | cut -d: -f1)
[ -n "$moov" ] && [ -n "$mdat" ] && [ "$moov" -lt "$mdat" ] || fail "mp4 is not fast start ($moov, $mdat)"
grep -q $'\r' err.txt && fail "progress written to a standard error that is not a terminal"

"$share" ten.avi show.webm 2>err.txt || fail "webm export: $(cat err.txt)"
[ "$(probe -select_streams v:0 -show_entries stream=codec_name show.webm)" = codec_name=vp9 ] || fail "webm video is not VP9"
[ "$(probe -select_streams a:0 -show_entries stream=codec_name show.webm)" = codec_name=opus ] || fail "webm audio is not Opus"
d=$(probe -show_entries format=duration show.webm | cut -d= -f2)
near_ten "$d" || fail "webm duration $d"

# The GIF's frames are the recording's at 35 frames per second, scaled: equal pixel for pixel.
"$share" ten.avi show.gif 2>err.txt || fail "gif export: $(cat err.txt)"
frames() { ffmpeg -v error -i "$1" -an ${2:+-vf "$2"} -f framemd5 -pix_fmt rgb24 - | grep -v '^#' | awk -F, '{print $NF}'; }
frames show.gif > gif.md5
frames ten.avi fps=35,scale=1600:1200:flags=neighbor > avi.md5
[ "$(wc -l <gif.md5)" -ge 340 ] || fail "gif holds $(wc -l <gif.md5) frames"
cmp -s gif.md5 avi.md5 || fail "gif frames differ from the recording's"

# A smaller size keeps the 4:3 shape through the sample aspect ratio.
"$share" ten.avi small.mp4 --size 640x400 2>err.txt || fail "small mp4: $(cat err.txt)"
grep -qx sample_aspect_ratio=5:6 <<<"$(probe -select_streams v:0 -show_entries stream=sample_aspect_ratio small.mp4)" ||
  fail "640x400 is not shown at 4:3"

# Refusals: message and exit code.
printf 'not a video\n' > notes.txt
cp "$src/README.md" fake.avi
refusals=(
  "1|does not exist|missing.avi out.mp4"
  "1|is not a recording of the show|notes.txt out.mp4"
  "1|is not a recording of the show|fake.avi out.mp4"
  "2|cannot tell the format|ten.avi out.mkv"
  "2|cannot tell the format|ten.avi out"
  "2|some pixels larger than others|ten.avi out.mp4 --size 1280x960"
  "2|some pixels larger than others|ten.avi out.gif --size 640x400"
  "1|already exists|ten.avi show.mp4"
)
for r in "${refusals[@]}"; do
  IFS='|' read -r code text args <<<"$r"
  # shellcheck disable=SC2086
  "$share" $args >out.txt 2>err.txt
  got=$?
  [ "$got" -eq "$code" ] || fail "'$args' exits $got, not $code"
  grep -q "$text" err.txt || fail "'$args' says: $(cat err.txt)"
  [ -s out.txt ] && fail "'$args' wrote on standard output"
done
env PATH=/nonexistent /bin/bash "$share" ten.avi out.mp4 >/dev/null 2>err.txt
[ $? -eq 1 ] && grep -q "ffmpeg is not installed" err.txt && grep -q "apt-get install ffmpeg" err.txt ||
  fail "without ffmpeg: $(cat err.txt)"
[ ! -e out.mp4 ] || fail "a refusal left a file"
"$share" --help | grep -q "usage: ./share.sh" || fail "--help"

[ "$failures" -eq 0 ] && echo "share.sh: all checks passed"
exit $((failures > 0))
