#!/usr/bin/env bash
# The Debian packages as a user gets them: built by CPack from a tree configured for /usr, held
# by lintian to Debian's policy (every package built: no error, no warning), their declared
# dependencies checked, then installed with apt into a clean Debian 12 root (debootstrap
# minbase) so that apt brings in exactly what they declare and nothing of this machine helps.
# There the installed tool keys the sample (the matte it writes is the build's), and its man
# pages and completions are where the system looks. (The Python package's declared dependencies
# are checked here; the module itself as installed is tested by the install test.)
# Usage: deb-root-test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
if [[ $(id -u) != 0 ]]; then
  echo "SKIP: the clean root is a chroot, which needs root"
  exit 77
fi
command -v debootstrap >/dev/null || { echo "FAIL: debootstrap is missing (scripts/bootstrap.sh installs it)"; exit 1; }
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
contains() { [[ $1 == *"$2"* ]] || fail "$3: expected \"$2\" in: $1"; }

# Whatever is mounted below a folder, deepest first: debootstrap mounts /proc in the root it
# makes, and one stopped half-way leaves it there.
unmount_below() {
  local m
  while read -r m; do umount -l "$m" 2>/dev/null || true; done < <(
    findmnt -rn -o TARGET | awk -v d="$1" 'index($0, d "/") == 1' | sort -r)
}
# Removes a root made here without ever crossing into a file system mounted inside it.
remove_root() {
  unmount_below "$1"
  rm -rf --one-file-system "$1"
}

# A clean root, made once per build folder, while the packages build.
base=$work/bookworm-minbase.tar
make_root() {
  [[ -f $base ]] && return 0
  local mirror
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
  remove_root "$work/base"
  debootstrap --variant=minbase bookworm "$work/base" "${mirror:-http://deb.debian.org/debian}" \
    >"$work/debootstrap.log" 2>&1 || return 1
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  remove_root "$work/base"
}
mounted=()
root_maker=
kill_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || true
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill -KILL "$1" 2>/dev/null || true
}
cleanup() {
  # debootstrap stopped half-way with all it started: its mounts go below.
  if [[ -n $root_maker ]]; then
    kill_tree "$root_maker"
    wait "$root_maker" 2>/dev/null || true
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  unmount_below "$work"
}
trap cleanup EXIT
trap "exit 143" TERM
trap "exit 130" INT
SECONDS=0
make_root &
root_maker=$!
bash "$src/scripts/build-deb.sh" "$work/build" >"$work/build-deb.log" 2>&1 || { tail -30 "$work/build-deb.log"; fail "the packages did not build"; }
echo "packages built after ${SECONDS}s"
debs=$work/build/packages
deb() { ls "$debs"/"$1"_*.deb; }

# lintian on every package built, however many there are.
command -v lintian >/dev/null || fail "lintian is missing (scripts/bootstrap.sh installs it)"
lintian_out=$(lintian --allow-root --fail-on error,warning --tag-display-limit 0 "$debs"/*.deb 2>&1) ||
  fail "lintian finds errors or warnings in the packages:
$lintian_out"
echo "lintian: no error or warning in $(ls "$debs"/*.deb | wc -l) packages"

# What each package declares.
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
tool_deps=$(depends tarnwick)
contains "$tool_deps" "libtarnhost1 (= " "tarnwick's Depends"
contains "$(dpkg-deb -I "$(deb libtarnhost1)" shlibs)" "libtarnhost 1 libtarnhost1 (>= " "libtarnhost1's shlibs"
contains "$(dpkg-deb -I "$(deb libtarnhost1)" triggers)" "activate-noawait ldconfig" "libtarnhost1's triggers"
for d in libtiff6 libspng0 libjpeg62-turbo libstdc++6 libc6; do contains "$tool_deps" "$d" "tarnwick's Depends"; done
contains "$tool_deps" "libopenexr" "tarnwick's Depends"
for heavy in openimageio libavcodec libavformat libqt6 opencolorio; do
  [[ $tool_deps != *$heavy* ]] || fail "tarnwick depends on $heavy: $tool_deps"
done
for r in tarnwick-oiio tarnwick-video tarnwick-colour tarnwick-desktop; do
  contains "$(dpkg-deb -f "$(deb tarnwick)" Recommends)" "$r" "tarnwick's Recommends"
done
contains "$(depends tarnwick-video)" "libavcodec" "tarnwick-video's Depends"
contains "$(depends tarnwick-colour)" "libopencolorio" "tarnwick-colour's Depends"
contains "$(dpkg-deb -c "$(deb tarnwick-colour)")" "/tarnwick-1/tarnwick-colour.so" "the files of tarnwick-colour"
contains "$(depends tarnwick-desktop)" "libqt6widgets6" "tarnwick-desktop's Depends"
contains "$(dpkg-deb -c "$(deb tarnwick-video)")" "/tarnwick-1/tarnwick-video.so" "the files of tarnwick-video"
contains "$(dpkg-deb -c "$(deb tarnwick-desktop)")" "./usr/bin/tarnwick-desktop" "the files of tarnwick-desktop"
contains "$(depends tarnwick-oiio)" "libopenimageio" "tarnwick-oiio's Depends"
contains "$(depends tarnwick-oiio)" "tarnwick (= " "tarnwick-oiio's Depends"
contains "$(depends tarnwick-dev)" "tarnwick (= " "tarnwick-dev's Depends"
py_deps=$(depends python3-tarnwick)
for d in "python3 (>= 3." "python3-numpy" "tarnwick (= "; do contains "$py_deps" "$d" "python3-tarnwick's Depends"; done
files=$(dpkg-deb -c "$(deb tarnwick)")
for f in ./usr/bin/tarnwick ./usr/share/man/man1/tarnwick.1.gz ./usr/share/man/man1/tarnwick-key.1.gz \
         ./usr/share/bash-completion/completions/tarnwick ./usr/share/zsh/vendor-completions/_tarnwick \
         ./usr/share/fish/vendor_completions.d/tarnwick.fish /Tarnwick.dlv; do
  contains "$files" "$f" "the files of tarnwick"
done
contains "$(dpkg-deb -c "$(deb libtarnhost1)")" "/libtarnhost.so.1" "the files of libtarnhost1"
for f in tarnwick-view.1.gz tarnwick-configure.1.gz tarnwick-about.1.gz tarnwick-edit.1.gz tarnwick-desktop.1.gz; do
  contains "$(dpkg-deb -c "$(deb tarnwick-desktop)")" "./usr/share/man/man1/$f" "the files of tarnwick-desktop"
done
contains "$(dpkg-deb -c "$(deb python3-tarnwick)")" "./usr/lib/python3/dist-packages/tarnwick/__init__.py" \
  "the files of python3-tarnwick"
for d in "tarnwick (= " "libtarnhost1 (= "; do contains "$(depends tarnwick-frei0r)" "$d" "tarnwick-frei0r's Depends"; done
for f in ./usr/lib/frei0r-1/tarnwick_key.so ./usr/lib/frei0r-1/tarnwick_composite.so /tarnwick-1/libtarnwick-frei0r.so; do
  contains "$(dpkg-deb -c "$(deb tarnwick-frei0r)")" "$f" "the files of tarnwick-frei0r"
done

wait "$root_maker" || { root_maker=; tail -20 "$work/debootstrap.log"; fail "debootstrap failed"; }
root_maker=
echo "clean root ready after ${SECONDS}s"
root=$work/root
remove_root "$root" && mkdir -p "$root"
tar -C "$root" -xf "$base"
# debootstrap left the archive's package lists in the root: apt installs from them without an
# update, from the same mirror.
cp /etc/resolv.conf "$root/etc/resolv.conf"
for m in proc sys dev; do mount --bind "/$m" "$root/$m" && mounted+=("$root/$m"); done
mkdir -p "$root/tmp/debs" "$root/tmp/work"
cp "$(deb tarnwick)" "$(deb libtarnhost1)" "$(deb tarnwick-frei0r)" "$root/tmp/debs/"
cp "$src/examples/bluescreen.png" "$root/tmp/work/"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    bash -c "$1"
}
in_root 'apt-get install -y -qq --no-install-recommends /tmp/debs/*.deb' \
  >"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log"; fail "apt could not install the packages in the clean root"; }
echo "installed in the clean root after ${SECONDS}s"
for p in tarnwick-oiio libopenimageio2.4 tarnwick-video libavcodec59 tarnwick-colour libopencolorio2.1 tarnwick-desktop libqt6widgets6; do
  in_root "! dpkg -s $p >/dev/null 2>&1" || fail "$p came in without being asked for"
done

version=$(in_root 'cd /tmp/work && tarnwick --version') || fail "tarnwick --version failed in the clean root"
contains "$version" "plug-in: /usr/lib/x86_64-linux-gnu/tarnwick-1/Tarnwick.dlv" "the installed tool's --version"
summary=$(in_root 'cd /tmp/work && tarnwick key bluescreen.png -o keyed.png --pick 2,2 --threshold 24 --matte matte.png') \
  || fail "the installed tool did not key the sample"
contains "$summary" "tarnwick key: 1 frame" "the installed tool's summary"
in_root 'test -s /usr/share/man/man1/tarnwick-key.1.gz && test -s /usr/share/bash-completion/completions/tarnwick' \
  || fail "man pages or completion missing in the clean root"

# The clean root's matte is the one the build gives: read by the built Python module.
"$work/build/bin/tarnwick" key "$src/examples/bluescreen.png" -o "$work/keyed.png" --pick 2,2 --threshold 24 \
  --matte "$work/matte.png" --overwrite -q || fail "the built tool did not key the sample"
PYTHONPATH=$work/build/python TARNWICK_PLUGIN_PATH=$work/build/bin /usr/bin/python3 -c '
import sys, numpy, tarnwick
a, b = tarnwick.read(sys.argv[1]), tarnwick.read(sys.argv[2])
sys.exit(0 if a.shape == b.shape and (a == b).all() and 0 < (a == 0).sum() < a.size else 1)' \
  "$root/tmp/work/matte.png" "$work/matte.png" || fail "the clean root's matte differs from the build's"
# The frei0r key as installed in the clean root, run by this machine's ffmpeg (the root has none):
# it finds the root's plug-in relative to itself, and keys as the tool does.
if command -v ffmpeg >/dev/null; then
  mkdir -p "$work/root-libs"
  ln -sf "$root/usr/lib/x86_64-linux-gnu/libtarnhost.so.1" "$work/root-libs/"
  env -u TARNWICK_PLUGIN_PATH LD_LIBRARY_PATH="$work/root-libs" FREI0R_PATH="$root/usr/lib/frei0r-1" \
    ffmpeg -nostdin -v error -y -i "$src/examples/bluescreen.png" -vf "frei0r=tarnwick_key:0x0000ff|0.1|0.1|0.1" \
    -pix_fmt rgba "$work/frei0r-keyed.png" || fail "ffmpeg did not run the clean root's tarnwick_key.so"
  "$work/build/bin/tarnwick" key "$src/examples/bluescreen.png" -o "$work/tool-keyed.png" --key 0,0,255 \
    --threshold 26 --overwrite -q || fail "the built tool did not key the sample"
  cmp <(ffmpeg -v error -i "$work/frei0r-keyed.png" -f rawvideo -pix_fmt rgba -) \
      <(ffmpeg -v error -i "$work/tool-keyed.png" -f rawvideo -pix_fmt rgba -) >/dev/null \
    || fail "the clean root's tarnwick_key.so keyed the sample otherwise than the tool"
fi
echo "deb: all checks passed after ${SECONDS}s"
