#!/usr/bin/env bash
# Builds the show and plays it. Arguments go to the program (see README.md), for example
#   ./play.sh /PLAY mine.txt        ./play.sh /REC show.avi /FAST
# Standard output carries only the program's report; the build talks on standard error.
# The show runs in the current directory, where it looks for DEMO.TXT and writes recordings.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$root/build" -j"$(nproc)" --target demo >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  case " ${*^^} " in
    *" /REC "*) ;;
    *) echo "No display: the show runs headless, without picture or sound (Ctrl+C stops it)." \
            "To record it instead: ./play.sh /REC show.avi /FAST" >&2 ;;
  esac
fi
exec "$root/build/demo" "$@"
