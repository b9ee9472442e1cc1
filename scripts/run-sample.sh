#!/usr/bin/env bash
# Builds Tarnwick (installing what is missing) and runs the demo host: it loads Tarnwick.dlv,
# keys a generated frame with the image filter and composites a foreground over another.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
build/bin/tarnwick-demo "$@"
