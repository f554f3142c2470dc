#!/usr/bin/env bash
# Time per drawn frame of each scene inside QEMU's emulated PC (TCG, no acceleration), against
# the 28.6 ms budget of a frame drawn every second tick at 70 Hz.
#   bench/pc/run.sh [build dir] [scene numbers...]
# (default: build, and every scene of 1 to 19 that the scene table holds)
# Each scene plays alone (a playlist of one line) until 300 frames are drawn; the kernel times
# each from the end of the wait for its tick to its copy to the screen (BENCH=300) and prints
# the mean and the longest. A scene that draws nothing within a minute is reported so.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shift || true
scenes=("$@")
if [ ${#scenes[@]} -eq 0 ]; then
  # The scene table marks the scenes this build lacks with "nullptr,  // n".
  for n in $(seq 1 19); do
    grep -Eq "nullptr, *// $n\$" scenes/scene_table.cpp || scenes+=("$n")
  done
fi
kernel="$build/demo-pc.elf"
[ -f "$kernel" ] || { echo "no $kernel: build first (needs g++-multilib)"; exit 1; }
command -v qemu-system-i386 >/dev/null || { echo "qemu-system-i386 is not installed"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
modules=""
for i in $(seq -w 1 15); do modules+="$build/audios/M$i.WAV audios/M$i.WAV,"; done
version=$(qemu-system-i386 --version | head -1 | awk '{print $4}')
echo "qemu-system-i386 $version, host $(uname -m), budget 28.6 ms"
for s in "${scenes[@]}"; do
  echo "$s" > "$tmp/p.txt"
  rm -f "$tmp/debug.txt"
  timeout 60 qemu-system-i386 -kernel "$kernel" -initrd "${modules}$tmp/p.txt p.txt" \
    -append "/PLAY p.txt BENCH=300 ONEXIT=QEMU" -m 128 -display none -monitor none \
    -serial none -debugcon "file:$tmp/debug.txt" -device isa-debug-exit || true
  grep -a "mesure" "$tmp/debug.txt" | sed 's/^demo-pc: //' || echo "scene $s: nothing drawn"
done
