#!/usr/bin/env bash
# Builds Tarnwick (installing what is missing) and runs the main job on the bundled sample:
# tarnwick keys the synthetic blue-screen plate examples/bluescreen.png with the plug-in's
# filter, taking the key colour from a pixel of the screen, and writes the keyed result, its
# matte and a preview over a checkerboard to build/sample/, then prints the run's summary.
# Extra arguments go to tarnwick (for example --threshold 30).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# Only what the run needs: the plug-in, the runtime and tarnwick (with its OpenImageIO module),
# not the tests and benchmarks.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tarnwick
out=build/sample
mkdir -p "$out"
build/bin/tarnwick key examples/bluescreen.png -o "$out/bluescreen_key.png" \
  --pick 2,2 --threshold 24 \
  --matte "$out/bluescreen_matte.png" --preview "$out/bluescreen_preview.png" \
  --overwrite "$@"
echo "Wrote $out/bluescreen_key.png (keyed, straight alpha), $out/bluescreen_matte.png and $out/bluescreen_preview.png"
