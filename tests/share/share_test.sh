#!/usr/bin/env bash
# share.sh on real recordings: each format as ffprobe and ffmpeg's decoder see it (the frames
# the show drew, each at its own tick; the quality; the colour tags), a part by time and by
# scene, and each refusal with its message and exit code.
#   share_test.sh <source dir> <build dir> <work dir>
set -uo pipefail
src=$1 build=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# share.sh finds the scenes' places in build/ beside it: a copy of it beside this build.
mkdir tree && cp "$src/share.sh" tree/ && ln -s "$build" tree/build || exit 1
share="$work/tree/share.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
probe() { ffprobe -v error -of default=nw=1 "$@"; }

"$build/demo" /REC ten.avi /TIME 10 /FAST >/dev/null 2>&1 </dev/null || { echo "recording failed"; exit 1; }

# Within one frame (1/70 s) of the recording's 10 s.
near_ten() { awk -v d="$1" 'BEGIN { exit !(d > 10 - 1/70 - 1e-6 && d < 10 + 1/70) }'; }

# The recording's frames FIRST .. END-1 as "tick md5" (ticks from FIRST), in RGB at 1600 x 1200.
avi_frames() {
  ffmpeg -v error -i "$1" -an -vf "select=between(n\\,$2\\,$(($3 - 1))),scale=1600:1200:flags=neighbor" \
         -f framemd5 -pix_fmt rgb24 - | grep -v '^#' | awk -F, '{ gsub(/ /, "", $NF); print NR - 1, $NF }'
}
# The ticks at which the part's picture changes (the first frame's too), and its last tick:
# the frames an export must hold.
drawn_ticks() { awk '$2 != p { print $1 } { p = $2; last = $1 } END { print last }' "$1" | sort -un; }
# The ticks of a file's video frames, from its first.
file_ticks() {
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$1" | sort -n |
    awk 'NR == 1 { t0 = $1 } { printf "%d\n", ($1 - t0) * 70 + 0.5 }'
}
# Y-PSNR of a file against the recording (FIRST .. END-1) scaled the same way, at 70 a second,
# from the file's first frame (WebM's picture starts after Opus's priming), in full range.
psnr() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" -filter_complex \
    "[0:v]setpts=PTS-STARTPTS,fps=70,scale=in_range=pc:out_range=pc,format=yuv420p,setsar=1[a];[1:v]select=between(n\\,$3\\,$(($4 - 1))),setpts=N/70/TB,scale=$5:flags=neighbor:out_color_matrix=bt709:out_range=pc,format=yuv420p,setsar=1[b];[a][b]psnr" \
    -an -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

avi_frames ten.avi 0 700 > ten.frames
drawn_ticks ten.frames > ten.drawn

"$share" ten.avi show.mp4 2>err.txt || fail "mp4 export: $(cat err.txt)"
v=$(probe -select_streams v:0 -show_entries stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,color_space,color_primaries,color_transfer,color_range show.mp4)
for want in codec_name=h264 profile=High pix_fmt=yuvj420p width=1600 height=1200 sample_aspect_ratio=1:1 \
            color_space=bt709 color_primaries=bt709 color_transfer=bt709 color_range=pc; do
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
# Every frame the show drew, at its tick, and no repeated one.
file_ticks show.mp4 | cmp -s - ten.drawn ||
  fail "mp4 frames at ticks $(file_ticks show.mp4 | head -c 300 | tr '\n' ' ')... not the drawn ones $(head -c 300 ten.drawn | tr '\n' ' ')..."
p=$(psnr show.mp4 ten.avi 0 700 1600:1200)
at_least "$p" 40 || fail "mp4 Y-PSNR $p dB"

"$share" ten.avi show.webm 2>err.txt || fail "webm export: $(cat err.txt)"
v=$(probe -select_streams v:0 -show_entries stream=codec_name,color_space,color_primaries,color_transfer,color_range show.webm)
for want in codec_name=av1 color_space=bt709 color_primaries=bt709 color_transfer=bt709 color_range=pc; do
  grep -qx "$want" <<<"$v" || fail "webm video: want $want in: $v"
done
[ "$(probe -select_streams a:0 -show_entries stream=codec_name show.webm)" = codec_name=opus ] || fail "webm audio is not Opus"
d=$(probe -show_entries format=duration show.webm | cut -d= -f2)
near_ten "$d" || fail "webm duration $d"
file_ticks show.webm | cmp -s - ten.drawn || fail "webm frames are not the drawn ones at their ticks"
p=$(psnr show.webm ten.avi 0 700 1600:1200)
at_least "$p" 40 || fail "webm Y-PSNR $p dB"
[ "$(stat -c %s show.webm)" -le "$(stat -c %s show.mp4)" ] ||
  fail "webm ($(stat -c %s show.webm) bytes) larger than the mp4 ($(stat -c %s show.mp4))"

# A GIF: each frame is the recording's at its tick, pixel for pixel; every picture the show
# held for two ticks or more is there, at its tick (but in the last two ticks, where the last
# frame stands); no delay is below 2 hundredths (browsers slow those); it lasts as long as the
# part. A part that opens on a picture's last tick starts a tick later, with the next picture.
#   check_gif GIF RECORDING-FRAMES TICKS
check_gif() {
  local gif=$1 frames=$2 n=$3
  if [ "$(sed -n 1p "$frames" | cut -d' ' -f2)" != "$(sed -n 2p "$frames" | cut -d' ' -f2)" ]; then
    sed 1d "$frames" | awk '{ print $1 - 1, $2 }' > gif.expected
    n=$((n - 1))
  else
    cp "$frames" gif.expected
  fi
  ffmpeg -v error -i "$gif" -fps_mode passthrough -enc_time_base -1 -f framemd5 -pix_fmt rgb24 - |
    grep -v '^#' | awk -F, '{ gsub(/ /, ""); printf "%d %s\n", $2 * 0.7 + 0.5, $NF }' > gif.frames
  [ "$(wc -l <gif.frames)" -ge 2 ] || { fail "$gif: $(wc -l <gif.frames) frames"; return; }
  awk 'NR == FNR { m[$1] = $2; next } !($1 in m) || m[$1] != $2 { bad++ } END { exit bad > 0 }' \
    gif.expected gif.frames || fail "$gif: frames that are not the recording's at their tick"
  awk -v n="$n" '{ t[NR] = $1; m[NR] = $2 } END {
         for (i = 1; i < NR; i++) if (m[i] != m[i - 1] && m[i + 1] == m[i] && t[i] < n - 2) print t[i] }' \
    gif.expected > held
  cut -d' ' -f1 gif.frames > gif.ticks
  missing=$(comm -23 <(sort held) <(sort gif.ticks) | tr '\n' ' ')
  [ -z "$missing" ] || fail "$gif: pictures held two ticks or more are missing at ticks $missing"
  [ "$(tail -1 gif.frames | cut -d' ' -f1)" -eq $((n - 1)) ] || fail "$gif: the last frame is not the part's last"
  ffprobe -v error -show_entries packet=pts,duration -of csv=p=0 "$gif" > gif.delays
  awk -F, -v n="$n" '{ d = $2 } NR > 1 && $1 - p < 2 { short++ } { p = $1 }
       END { end = p + d; if (short > 0 || d < 2 || end < n / 0.7 - 1.5 || end > n / 0.7 + 2.5) exit 1 }' gif.delays ||
    fail "$gif: delays below 2 hundredths or a length other than $n ticks: $(tail -2 gif.delays | tr '\n' ' ')"
}

"$share" ten.avi show.gif 2>err.txt || fail "gif export: $(cat err.txt)"
check_gif show.gif ten.frames 700

# A part by time: --from 2 --to 0:05 is ticks 140 to 349.
"$share" ten.avi part.gif --from 2 --to 0:05 2>err.txt || fail "gif part: $(cat err.txt)"
avi_frames ten.avi 140 350 > part.frames
check_gif part.gif part.frames 210
"$share" ten.avi part.mp4 --from 0:02 --to 5 --size 320x200 2>err.txt || fail "mp4 part: $(cat err.txt)"
for s in v a; do
  d=$(probe -select_streams $s:0 -show_entries stream=duration part.mp4 | cut -d= -f2)
  awk -v d="$d" 'BEGIN { exit !(d > 3 - 1/70 - 1e-6 && d < 3 + 1/70) }' || fail "mp4 part: $s lasts $d s, not 3"
done
drawn_ticks part.frames | cmp -s - <(file_ticks part.mp4) || fail "mp4 part: frames not at the drawn ticks"
# At 320 x 200 each sample is a whole screen pixel, which the same settings keep to about
# 32 dB; the same part taken a second early scores 18.
p=$(psnr part.mp4 ten.avi 140 350 320:200)
at_least "$p" 28 || fail "mp4 part: Y-PSNR $p dB against ticks 140 to 349"

# A scene of the built-in order is the scene recorded alone: scene 1, from a recording of the
# order's first 30 seconds (no closing fade, which would change its end).
"$build/demo" /REC order.avi /TIME 30 /FADE 0 /FAST >/dev/null 2>&1 </dev/null || fail "recording the order"
printf '1\n' > one.txt
"$build/demo" /REC one.avi /PLAY one.txt /FAST >/dev/null 2>&1 </dev/null || fail "recording scene 1"
n1=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 one.avi)
"$share" order.avi scene1.mp4 --scene 1 --size 320x200 2>err.txt || fail "--scene 1: $(cat err.txt)"
ffmpeg -v error -i one.avi -an -f framemd5 -pix_fmt rgb24 - | grep -v '^#' | awk -F, '{ print NR - 1, $NF }' > one.frames
drawn_ticks one.frames | cmp -s - <(file_ticks scene1.mp4) || fail "--scene 1: frames not at the scene's own ticks"
p=$(psnr scene1.mp4 one.avi 0 "$n1" 320:200)
at_least "$p" 28 || fail "--scene 1: Y-PSNR $p dB against the scene recorded alone"
d=$(probe -select_streams a:0 -show_entries stream=duration scene1.mp4 | cut -d= -f2)
awk -v d="$d" -v n="$n1" 'BEGIN { exit !(d > (n - 1) / 70 - 1e-6 && d < (n + 1) / 70) }' ||
  fail "--scene 1: sound lasts $d s, not the scene's $n1 frames"

# A smaller size keeps the 4:3 shape through the sample aspect ratio.
"$share" ten.avi small.mp4 --size 640x400 --to 1 2>err.txt || fail "small mp4: $(cat err.txt)"
grep -qx sample_aspect_ratio=5:6 <<<"$(probe -select_streams v:0 -show_entries stream=sample_aspect_ratio small.mp4)" ||
  fail "640x400 is not shown at 4:3"
# The extension in capitals.
"$share" ten.avi UPPER.MP4 --to 1 --size 320x200 2>err.txt || fail ".MP4: $(cat err.txt)"
[ "$(probe -select_streams v:0 -show_entries stream=codec_name UPPER.MP4 2>/dev/null)" = codec_name=h264 ] ||
  fail ".MP4 did not make an MP4"

# Refusals: message and exit code.
printf 'not a video\n' > notes.txt
cp "$src/README.md" fake.avi
cp ten.avi recording.mp4  # a recording under an export's name
ln -s recording.mp4 link.mp4
mkdir folder.mp4
"$build/demo" /REC minute.avi /TIME 61 /FADE 0 /FAST >/dev/null 2>&1 </dev/null || fail "recording 61 s"
refusals=(
  "1|does not exist|missing.avi out.mp4"
  "1|is not a recording of the show|notes.txt out.mp4"
  "1|is not a recording of the show|fake.avi out.mp4"
  "2|cannot tell the format|ten.avi out.mkv"
  "2|cannot tell the format|ten.avi out"
  "2|cannot tell the format of 'mp4'|ten.avi mp4"
  "2|cannot tell the format of 'x/mp4'|ten.avi x/mp4"
  "2|cannot tell the format of '.mp4'|ten.avi .mp4"
  "2|some pixels larger than others|ten.avi out.mp4 --size 1280x960"
  "2|some pixels larger than others|ten.avi out.mp4 --size 3200x1000"
  "2|some pixels larger than others|ten.avi out.gif --size 640x400"
  "1|already exists|ten.avi show.mp4"
  "1|'show.mp4' is the recording itself|show.mp4 show.mp4 --force"
  "1|'recording.mp4' is the recording itself|recording.mp4 recording.mp4 --force"
  "1|'link.mp4' is the recording itself|recording.mp4 link.mp4 --force"
  "1|the folder '/nonexistent' does not exist|ten.avi /nonexistent/x.mp4"
  "1|the folder 'no/such' does not exist|ten.avi no/such/x.mp4"
  "1|'notes.txt' is not a folder|ten.avi notes.txt/x.mp4"
  "1|'folder.mp4' is a folder|ten.avi folder.mp4 --force"
  "2|--from 90s is not a time|ten.avi out.mp4 --from 90s"
  "2|--to 0:01.5 is not a time|ten.avi out.mp4 --to 0:01.5"
  "2|--to 0:05 is not after --from 5|ten.avi out.mp4 --from 5 --to 0:05"
  "1|only 10.00 s long: --from 0:11 is past its end|ten.avi out.mp4 --from 0:11"
  "2|--scene takes the scene's own span|ten.avi out.mp4 --scene 3 --to 5"
  "2|--scene 0 is not a scene|ten.avi out.mp4 --scene 0"
  "2|--scene 20 is not a scene|ten.avi out.mp4 --scene 20"
  "1|ends at 10.00 s, before scene 1 does (27.53 s)|ten.avi out.mp4 --scene 1"
  "2|--from needs a value|ten.avi out.mp4 --from"
  "1|a GIF of 61.00 s would take about [0-9]* MB|minute.avi long.gif"
)
for r in "${refusals[@]}"; do
  IFS='|' read -r code text args <<<"$r"
  # shellcheck disable=SC2086
  "$share" $args >out.txt 2>err.txt
  got=$?
  [ "$got" -eq "$code" ] || fail "'$args' exits $got, not $code"
  grep -q -- "$text" err.txt || fail "'$args' says: $(cat err.txt)"
  [ -s out.txt ] && fail "'$args' wrote on standard output"
done
cmp -s ten.avi recording.mp4 || fail "a refusal changed the recording"
[ -L link.mp4 ] || fail "a refusal replaced the link"
compgen -G '.share.*' >/dev/null && fail "a refusal left a temporary file"
for f in out.mp4 out.gif long.gif mp4 .mp4; do [ ! -e "$f" ] || fail "a refusal left $f"; done

# ffmpeg failing inside the pipe that reads its progress (here a file size limit) is a failure,
# and leaves no file.
(ulimit -f 64; "$share" ten.avi limited.mp4) >/dev/null 2>err.txt
got=$?
[ "$got" -eq 1 ] && grep -q "ffmpeg could not write limited.mp4" err.txt ||
  fail "ffmpeg failing under a file size limit: exit $got, $(cat err.txt)"
[ ! -e limited.mp4 ] || fail "a failed conversion left limited.mp4"
compgen -G '.share.*' >/dev/null && fail "a failed conversion left a temporary file"

env PATH=/nonexistent /bin/bash "$share" ten.avi out.mp4 >/dev/null 2>err.txt
[ $? -eq 1 ] && grep -q "ffmpeg is not installed" err.txt && grep -q "apt-get install ffmpeg" err.txt ||
  fail "without ffmpeg: $(cat err.txt)"
[ ! -e out.mp4 ] || fail "a refusal left a file"
"$share" --help | grep -q "usage: ./share.sh" || fail "--help"

rm -f order.avi minute.avi one.avi
[ "$failures" -eq 0 ] && echo "share.sh: all checks passed"
exit $((failures > 0))
