#!/usr/bin/env bash
# Installs, only when missing, every Debian package that building, testing and running
# Tarnwick needs. Safe to run again; does nothing when everything is present.
set -euo pipefail

packages=(
  # build
  g++ make cmake ninja-build pkg-config
  # host SDK resources: the resource compiler
  binutils-mingw-w64-x86-64
  # command-line tool
  libopenimageio-dev libcli11-dev nlohmann-json3-dev
  # image codecs read and written directly
  libtiff-dev libspng-dev libopenexr-dev libjpeg62-turbo-dev
  # libpng, for the benchmark that measured libspng against it
  libpng-dev
  # the Python module and its tests
  pybind11-dev python3-dev python3-numpy python3-pytest
  # video in and out (the video module), and the ffmpeg command its tests make clips with
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  # the windowed commands (tarnwick-desktop): Qt 6 Widgets, the dialog fonts' metric-compatible
  # substitutes, and an X server for the desktop smoke run
  qt6-base-dev fonts-liberation fonts-dejavu-core xvfb xauth
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # man pages and shell completions checked; the Debian package installed into a clean root
  groff-base zsh fish debootstrap dpkg-dev file
  # render farm tests: a one-node Slurm cluster with munge, GNU parallel
  slurm-wlm munge parallel python3
  # frei0r modules, and the hosts their tests run them in: ffmpeg, melt, GStreamer
  frei0r-plugins-dev melt gstreamer1.0-plugins-bad gstreamer1.0-tools gstreamer1.0-plugins-base
  # colour management, and OpenColorIO's own tools the tests check transforms against
  libopencolorio-dev opencolorio-tools
  # the packages' checker, and ImageMagick for the matte benchmark's comparison
  lintian imagemagick
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
  # the Windows module: cross compiler, and wine on a virtual X server to test it
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
