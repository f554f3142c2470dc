#!/usr/bin/env bash
# Builds the show as a web page into build-web/ with Debian's emscripten. The page plays the
# native show's own music: the host build's composer and analyser (build/, or $DEMO_HOST_BUILD)
# are built first and make the tracks and band data. Serve the page with
#   python3 -m http.server -d build-web 8000        and open http://127.0.0.1:8000/
# Prints nothing but the build's own messages; DEMO_JOBS sets the build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${DEMO_HOST_BUILD:-$root/build}
jobs=${DEMO_JOBS:-$(nproc)}
"$root/scripts/install-deps.sh" --web
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host" -j"$jobs" --target compose analyse
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$root" -B "$root/build-web" -DCMAKE_BUILD_TYPE=Release \
  -DDEMO_HOST_BUILD="$host" >/dev/null
cmake --build "$root/build-web" -j"$jobs"
