#!/usr/bin/env bash
# Builds the show as a web page with Debian's emscripten: the build tree in build-web/, the
# page itself, and nothing else, in build-web/site/. The page plays the native show's own
# music and shows its build stamp: the host build's composer and analyser (build/, or
# $DEMO_HOST_BUILD) make the tracks and band data, and its date card's stamp is taken as it
# is. Serve the page with
#   python3 -m http.server --bind 127.0.0.1 -d build-web/site 8000   and open http://127.0.0.1:8000/
# Prints nothing but the build's own messages; DEMO_JOBS sets the build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${DEMO_HOST_BUILD:-$root/build}
web=$root/build-web
jobs=${DEMO_JOBS:-$(nproc)}
"$root/scripts/install-deps.sh" --web
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The host's stamp is brought up to date with the tree (it changes only with a new commit or
# SOURCE_DATE_EPOCH), so that the page and the host's program, whenever it is built, agree.
tools=(compose analyse demo_build_stamp_source)
# The importer, for tracks of your own in audios/, where the host build could make it. The
# list of targets is read whole: grep -q would stop reading and make would report the broken
# pipe.
if cmake --build "$host" --target help | grep ' import_track$' >/dev/null; then
  tools+=(import_track)
fi
cmake --build "$host" -j"$jobs" --target "${tools[@]}"
# The page's files were once written into build-web/ itself, next to the build tree.
rm -rf "$web/audios"
rm -f "$web"/{index.html,page.js,page.css,worklet.js,record_worker.js,live_input.js,demo.js,demo.wasm}
export NODE_PATH=/usr/share/nodejs
# emcmake echoes the command it runs on standard error: only CMake's own messages are shown.
if ! configure=$(emcmake cmake -S "$root" -B "$web" -DCMAKE_BUILD_TYPE=Release \
                   -DDEMO_HOST_BUILD="$host" 2>&1 >/dev/null); then
  printf '%s\n' "$configure" >&2
  exit 1
fi
[ -z "$configure" ] || printf '%s\n' "$configure" | grep -v '^configure: ' >&2 || true
# The optimiser may inline a function listed for Asyncify into its caller, and emcc then warns
# that its pattern matched nothing (platform/web/CMakeLists.txt): expected, so not shown.
{ cmake --build "$web" -j"$jobs" 2>&1 1>&3 3>&- |
    { grep -v '^warning: Asyncify onlylist contained a non-matching pattern: ' >&2 || true; }; } 3>&1
