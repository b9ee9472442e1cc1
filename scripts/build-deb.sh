#!/usr/bin/env bash
# Builds the Debian packages: configures a tree for /usr in build-deb/ (or the folder given as
# $1) without tests or benchmarks, builds it and runs CPack. The packages land in
# <folder>/packages/, one per part (cmake/TarnwickPackage.cmake lists them); lintian checks them
# in the test package.deb_in_a_clean_root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
dir=${1:-build-deb}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTARNWICK_BENCH=OFF "$@" >/dev/null
cmake --build "$dir"
rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/packages/*.deb
