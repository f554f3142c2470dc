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
tools=(compose analyse)
# The importer, for tracks of your own in audios/, where the host build could make it.
cmake --build "$host" --target help | grep -q ' import_track$' && tools+=(import_track)
# A host build that never made its program has no stamp yet: the program and its stamp are
# made together, so that the two keep showing the same date.
[ -f "$host/scenes/build_stamp.cpp" ] || tools+=(demo)
cmake --build "$host" -j"$jobs" --target "${tools[@]}"
# The page's files were once written into build-web/ itself, next to the build tree.
rm -rf "$web/audios"
rm -f "$web"/{index.html,page.js,page.css,worklet.js,record_worker.js,live_input.js,demo.js,demo.wasm}
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$root" -B "$web" -DCMAKE_BUILD_TYPE=Release -DDEMO_HOST_BUILD="$host" >/dev/null
cmake --build "$web" -j"$jobs"
