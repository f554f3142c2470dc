#!/usr/bin/env bash
# Builds and runs every test twice: in the normal build (build/) and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, UB errors fatal (build-asan/). Then the
# recorder's tests and the sound output's a third time with ThreadSanitizer (build-tsan/): under
# /REC /FAST frames are compressed on other threads, and a race there would corrupt files
# silently; SDL's audio callback and PulseAudio's write callback read the mixer's ring on their
# own threads while it is written, and the live capture's callback fills a ring the program reads.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
# The web page, built once for the host build's browser tests (not again for the sanitizers).
if command -v emcmake >/dev/null; then
  DEMO_JOBS=$jobs scripts/build-web.sh
else
  echo "emscripten not found: the web page is not built and its browser tests are skipped"
fi
# The fuzz targets (tests/fuzz) run in this build only; each leaves its run count here.
rm -f build/fuzz-runs/*.txt
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)
if compgen -G "build/fuzz-runs/*.txt" >/dev/null; then
  echo "Fuzz targets:"
  cat build/fuzz-runs/*.txt
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_SANITIZE=ON -DDEMO_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900)

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TSAN=ON -DDEMO_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target demo record_run_test recorder_test readback_test \
  audio_mixer_test audio_sdl_output_test pulse_output_test live_input_test
tsan_options="halt_on_error=1 suppressions=$PWD/tests/tsan_suppressions.txt"
(cd build-tsan && TSAN_OPTIONS=$tsan_options ctest --output-on-failure -j"$jobs" --timeout 900 \
  -R 'RecordRun|DemoRecording|Readback|^Recording\.|AudioMixer|SdlAudio|PulseOutput|LiveInput')
echo "All tests passed in the three builds."
