#!/usr/bin/env bash
# The installed show, from an unrelated working folder, against the build folder's program.
#   install_test.sh tree <source dir> <build dir> <work dir>
#     cmake --install into a scratch DESTDIR under another prefix: the recording, --version,
#     the share command, the man pages, the desktop entry, the metainfo and the icons
#   install_test.sh package <source dir> <build dir> <work dir>
#     cpack -G DEB: lintian, the package's contents, and the program unpacked by dpkg-deb -x
set -uo pipefail
mode=$1 src=$2 build=$3 work=$4
name=demo-poemes
rm -rf "$work" && mkdir -p "$work/run" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
finish() {
  [ "$failures" -eq 0 ] && echo "$mode: all checks passed"
  exit $((failures > 0))
}

# The reference: the build folder's program, which finds its tracks next to itself, recording
# a short playlist from a folder of its own. Scene 2 plays M07.
cd "$work/run" || exit 1
printf '2\n' > DEMO.TXT
record() {  # <program> <file>: records, keeps standard error in <file>.err
  "$1" /REC "$2" /FAST /TIME 2 >"$2.out" 2>"$2.err" </dev/null
}
record "$build/demo" reference.avi || { echo "the build's program could not record"; exit 1; }

# The installed program records the same bytes, having found the tracks (nothing said on
# standard error); the same program alone, without its share folder, records another file.
check_program() {  # <installed program> <what>
  local prog=$1 what=$2
  [ -x "$prog" ] || { fail "$what: $prog is missing"; return; }
  record "$prog" "$what.avi" || fail "$what: recording failed: $(cat "$what.avi.err")"
  cmp -s reference.avi "$what.avi" || fail "$what: the recording differs from the build's"
  [ -s "$what.avi.err" ] && fail "$what: said on standard error: $(cat "$what.avi.err")"
  local version
  version=$("$prog" --version 2>&1)
  [[ "$version" =~ ^demo\ [0-9]+\.[0-9]+\.[0-9]+\ \(compile\ le ]] || fail "$what: --version says: $version"
}

if [ "$mode" = tree ]; then
  root=$work/root prefix=/opt/show
  # Every rule is in the default component; naming it keeps the user's own
  # build/install_manifest.txt (what they installed, for removing it) as it was.
  DESTDIR=$root cmake --install "$build" --prefix "$prefix" --component Unspecified \
    >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "cmake --install failed"; exit 1; }
  top=$root$prefix
  check_program "$top/bin/$name" installed
  mkdir -p "$work/alone"
  cp "$top/bin/$name" "$work/alone/$name"
  record "$work/alone/$name" alone.avi
  cmp -s reference.avi alone.avi && fail "the program alone recorded the same: the tracks were not the installed ones"
  grep -q 'audios\\M07.WAV : introuvable' alone.avi.err || fail "the program alone did not miss M07: $(cat alone.avi.err)"
  for n in $(seq -w 1 15); do
    [ -f "$top/share/$name/audios/M$n.WAV" ] || fail "track M$n is not installed"
  done
  if [ -f "$build/demo-pc.iso" ]; then
    cmp -s "$build/demo-pc.iso" "$top/share/$name/demo-pc.iso" || fail "the PC image is not installed"
  fi

  # The share command, under its installed name.
  share=$top/bin/$name-share
  "$share" --help | grep -q "^usage: $name-share RECORDING OUTPUT" || fail "$name-share --help: $("$share" --help)"
  "$share" reference.avi.out x.mp4 2>err.txt
  grep -q "record one first: $name /REC" err.txt || fail "$name-share's refusal: $(cat err.txt)"
  if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
    "$share" installed.avi show.mp4 --size 320x200 2>err.txt || fail "$name-share: $(cat err.txt)"
    codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 show.mp4 | tr '\n' ' ')
    [ "$codecs" = "h264 aac " ] || fail "$name-share made an MP4 with streams: $codecs"
    # --scene finds the scenes' places in the share folder (the 2 s recording ends too soon).
    "$share" installed.avi scene.mp4 --scene 19 2>err.txt
    grep -q "before scene 19 does" err.txt || fail "$name-share --scene: $(cat err.txt)"
  else
    skip "ffmpeg is not installed: the share command's MP4 is not made"
  fi

  # Man pages: rendered without a single warning.
  if command -v man >/dev/null; then
    for page in $name $name-share; do
      file=$top/share/man/man6/$page.6.gz
      [ -f "$file" ] || { fail "man page $page.6.gz is not installed"; continue; }
      MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$page.txt" 2>"$page.warn" || fail "man -l $page failed"
      [ -s "$page.warn" ] && fail "man page $page: $(cat "$page.warn")"
      for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -q "^$section" "$page.txt" || fail "man page $page has no $section"
      done
    done
    for section in FILES ENVIRONMENT; do
      grep -q "^$section" "$name.txt" || fail "man page $name has no $section"
    done
    grep -q "BLASTER" "$name.txt" || fail "man page $name does not name BLASTER"
  else
    skip "man is not installed: the man pages are not rendered"
  fi

  desktop=$top/share/applications/org.demo_poemes.DemoPoemes.desktop
  metainfo=$top/share/metainfo/org.demo_poemes.DemoPoemes.metainfo.xml
  grep -qx "Exec=$name" "$desktop" || fail "the desktop entry does not start $name"
  if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
  else
    skip "desktop-file-validate is not installed (desktop-file-utils)"
  fi
  if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  else
    skip "appstreamcli is not installed (appstream)"
  fi
  # The icons, read back by a standard PNG decoder.
  for size in 48 128 256; do
    icon=$top/share/icons/hicolor/${size}x$size/apps/$name.png
    [ -f "$icon" ] || { fail "icon $size is not installed"; continue; }
    if command -v ffprobe >/dev/null; then
      dims=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$icon")
      [ "$dims" = "png,$size,$size" ] || fail "icon $size reads as $dims"
      # Whole: every pixel decodes, and the letters light some of them.
      lit=$(ffmpeg -v error -i "$icon" -f rawvideo -pix_fmt gray - | od -An -v -tu1 | tr -s ' ' '\n' |
            awk 'NF { n++; if ($1 > 0) lit++ } END { print n, lit + 0 }')
      read -r n l <<<"$lit"
      [ "$n" -eq $((size * size)) ] && [ "$l" -gt $((size * size / 8)) ] ||
        fail "icon $size decodes to $n pixels, $l lit"
    fi
  done
  finish
fi

# The package.
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { skip "$tool is not installed: the package is not built (dpkg-dev)"; exit 0; }
done
# The default component by name, as above: the user's install manifest stays as it was.
cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" \
  -D "CPACK_INSTALL_CMAKE_PROJECTS=$build;demo;Unspecified;/" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
deb=$(ls "$work"/pkg/${name}_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "cpack made no package"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libsdl2" <<<"$depends" || fail "Depends does not name SDL: $depends"
echo "Depends: $depends"

if command -v lintian >/dev/null; then
  # Exit status 1: tags at the error level; 2 and above: lintian itself failed.
  lintian --tag-display-limit 0 "$deb" >lintian.txt 2>lintian.err
  status=$?
  grep '^E: ' lintian.txt && fail "lintian reports errors"
  grep '^W: ' lintian.txt | sed 's/^/lintian warning: /'
  [ "$status" -le 1 ] || { cat lintian.err; fail "lintian did not run (status $status)"; }
  [ "$status" -eq 1 ] && ! grep -q '^E: ' lintian.txt && fail "lintian failed: $(cat lintian.txt)"
else
  skip "lintian is not installed: the package is not checked"
fi

dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >contents.txt
want=(/usr/bin/$name /usr/bin/$name-share
      /usr/share/man/man6/$name.6.gz /usr/share/man/man6/$name-share.6.gz
      /usr/share/applications/org.demo_poemes.DemoPoemes.desktop
      /usr/share/metainfo/org.demo_poemes.DemoPoemes.metainfo.xml
      /usr/share/doc/$name/copyright /usr/share/doc/$name/changelog.gz)
for size in 48 128 256; do want+=(/usr/share/icons/hicolor/${size}x$size/apps/$name.png); done
for n in $(seq -w 1 15); do want+=(/usr/share/$name/audios/M$n.WAV); done
want+=(/usr/share/$name/scene-spans.txt)
[ -f "$build/demo-pc.iso" ] && want+=(/usr/share/$name/demo-pc.iso)
web=$(sed -n 's/^DEMO_WEB_BUILD:PATH=//p' "$build/CMakeCache.txt")
[ -f "$web/demo.wasm" ] && want+=(/usr/share/$name/web/index.html /usr/share/$name/web/demo.wasm)
for f in "${want[@]}"; do
  grep -qx -- "$f" contents.txt || fail "the package lacks $f"
done

dpkg-deb -x "$deb" "$work/x" || fail "dpkg-deb -x failed"
check_program "$work/x/usr/bin/$name" unpacked
finish
