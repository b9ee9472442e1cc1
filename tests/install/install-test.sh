#!/usr/bin/env bash
# Installs a build into a scratch prefix, as `cmake --install` does for a user, and checks what
# the install gives: the layout, the installed tool keying the sample with the installed
# plug-in, where the tool looks for the plug-in (beside itself, the install folder, then
# TARNWICK_PLUGIN_PATH), a host and a plug-in of someone else's built against the install with
# find_package(Tarnwick), and a host built with pkg-config.
# Usage: install-test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1 src=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }
contains() {  # TEXT NEEDLE WHAT
  [[ $1 == *"$2"* ]] || fail "$3: expected \"$2\" in: $1"
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

# Layout: the tool, the runtime with its SONAME and development link, the plug-in module in its
# versioned folder, the headers, the CMake package and the pkg-config file.
libdir=$(cd "$prefix" && ls -d lib*/libtarnhost.so | head -1 | xargs dirname)
[[ -n $libdir ]] || fail "no libtarnhost.so under $prefix/lib*"
for f in bin/tarnwick "$libdir"/tarnwick-[0-9]*/Tarnwick.dlv include/tarnwick/host/ImageFilter.h \
         include/tarnwick/tarnhost/Loader.h "$libdir"/cmake/Tarnwick/TarnwickConfig.cmake \
         "$libdir"/pkgconfig/tarnwick.pc share/man/man1/tarnwick.1.gz share/man/man1/tarnwick-key.1.gz \
         share/man/man1/tarnwick-view.1.gz share/man/man1/tarnwick-desktop.1.gz \
         share/bash-completion/completions/tarnwick share/zsh/vendor-completions/_tarnwick \
         share/fish/vendor_completions.d/tarnwick.fish; do
  compgen -G "$prefix/$f" >/dev/null || fail "not installed: $f"
done
soname=$(objdump -p "$prefix/$libdir/libtarnhost.so" | awk '/SONAME/ {print $2}')
[[ $soname =~ ^libtarnhost\.so\.[0-9]+$ ]] || fail "libtarnhost's SONAME is \"$soname\", not libtarnhost.so.<major>"
[[ -f $prefix/$libdir/$soname || -L $prefix/$libdir/$soname ]] || fail "$soname is not installed"
plugindir=$(ls -d "$prefix/$libdir"/tarnwick-[0-9]*)
tool=$prefix/bin/tarnwick

# The installed tool with the installed plug-in, from anywhere.
cd "$scratch"
version=$(env -u TARNWICK_PLUGIN_PATH "$tool" --version)
contains "$version" "plug-in: $plugindir/Tarnwick.dlv" "--version of the installed tool"
[[ $(printf '%s\n' "$version" | tail -1) != "" ]] || fail "--version ends with a blank line"
env -u TARNWICK_PLUGIN_PATH "$tool" key "$src/examples/bluescreen.png" -o keyed.png --pick 2,2 --threshold 24 -q \
  || fail "the installed tool did not key the sample"
[[ -s keyed.png ]] || fail "no keyed.png"
help=$("$tool" --help)
contains "$help" "beside the tarnwick executable" "--help"
contains "$help" "TARNWICK_PLUGIN_PATH" "--help"

# The search order. Another module is told apart by its path.
mkdir -p other empty
cp "$plugindir/Tarnwick.dlv" other/
uses() {  # EXPECTED-PATH [VAR=VALUE]: the module --version reports
  local got
  got=$(env -u TARNWICK_PLUGIN_PATH "${@:2}" "$tool" --version | tail -1)
  contains "$got" "plug-in: $1 " "plug-in used"
}
cp "$plugindir/Tarnwick.dlv" "$prefix/bin/"
uses "$prefix/bin/Tarnwick.dlv" TARNWICK_PLUGIN_PATH="$scratch/other"
rm "$prefix/bin/Tarnwick.dlv"
uses "$plugindir/Tarnwick.dlv" TARNWICK_PLUGIN_PATH="$scratch/other"
mv "$plugindir" "$scratch/moved-away"
# Empty entries and folders without the module are passed over; an entry may name the file.
uses "$scratch/other/Tarnwick.dlv" TARNWICK_PLUGIN_PATH="::$scratch/empty:$scratch/other"
uses "$scratch/other/Tarnwick.dlv" TARNWICK_PLUGIN_PATH="$scratch/other/Tarnwick.dlv"
(cd other && env TARNWICK_PLUGIN_PATH="$scratch/other" "$tool" effect "$src/examples/bluescreen.png" -o ../fx.png --pick 2,2 --threshold 24 -q) \
  || fail "a run with the module from TARNWICK_PLUGIN_PATH failed"
set +e
err=$(env TARNWICK_PLUGIN_PATH="$scratch/empty" "$tool" info 2>&1 >/dev/null)
rc=$?
set -e
[[ $rc == 1 ]] || fail "info without any module: exit $rc, not 1"
contains "$err" "Tarnwick.dlv not found" "the message without a module"
contains "$err" "beside tarnwick ($prefix/bin/Tarnwick.dlv)" "the message without a module"
contains "$err" "installed ($plugindir/Tarnwick.dlv)" "the message without a module"
contains "$err" "TARNWICK_PLUGIN_PATH ($scratch/empty/Tarnwick.dlv)" "the message without a module"
contains "$err" "--plugin" "the message without a module"
mv "$scratch/moved-away" "$plugindir"

# The Python module as installed: found by an interpreter given the install's package folder,
# it runs the installed plug-in, found relative to itself.
pydir=$(cd "$prefix" && ls -d lib/python3*/*-packages 2>/dev/null | head -1)
if [[ -n $pydir ]]; then
  out=$(cd "$scratch" && env -u TARNWICK_PLUGIN_PATH PYTHONPATH="$prefix/$pydir" /usr/bin/python3 -c '
import numpy, tarnwick
image = numpy.zeros((2, 2, 3), numpy.uint8); image[0] = (0, 0, 255)
print(tarnwick.Plugin().path, tarnwick.key(image, key=(0, 0, 255), threshold=10)[..., 3].tolist())') \
    || fail "the installed Python module did not run"
  contains "$out" "$plugindir/Tarnwick.dlv [[0, 0], [255, 255]]" "the installed Python module"
else
  fail "no Python package installed under $prefix/lib/python3*"
fi

# The frei0r modules as installed, run by ffmpeg from the install's frei0r folder: they find the
# installed plug-in relative to themselves (this prefix is no folder they were built for), and
# without it they say where they looked.
frei0rdir=$prefix/lib/frei0r-1
for f in tarnwick_key.so tarnwick_composite.so; do [[ -f $frei0rdir/$f ]] || fail "not installed: lib/frei0r-1/$f"; done
[[ -f $plugindir/libtarnwick-frei0r.so ]] || fail "not installed: the frei0r modules' library beside the plug-in"
if command -v ffmpeg >/dev/null; then
  frei0r_key() {
    (cd "$scratch" && env -u TARNWICK_PLUGIN_PATH FREI0R_PATH="$frei0rdir" ffmpeg -nostdin -v error -y \
      -i "$src/examples/bluescreen.png" -vf "frei0r=tarnwick_key:0x0000ff|0.1|0.1|0.1" -pix_fmt rgba "$1")
  }
  frei0r_key frei0r-keyed.png || fail "ffmpeg did not run the installed tarnwick_key.so"
  env -u TARNWICK_PLUGIN_PATH "$tool" key "$src/examples/bluescreen.png" -o tool-keyed.png --key 0,0,255 \
    --threshold 26 -q --overwrite || fail "the installed tool did not key the sample"
  cmp <(ffmpeg -v error -i frei0r-keyed.png -f rawvideo -pix_fmt rgba -) \
      <(ffmpeg -v error -i tool-keyed.png -f rawvideo -pix_fmt rgba -) >/dev/null \
    || fail "the installed tarnwick_key.so keyed the sample otherwise than the installed tool"
  mv "$plugindir/Tarnwick.dlv" "$scratch/moved-away.dlv"
  set +e
  err=$(frei0r_key never.png 2>&1)
  set -e
  mv "$scratch/moved-away.dlv" "$plugindir/Tarnwick.dlv"
  contains "$err" "Tarnwick.dlv not found" "the installed frei0r module without the plug-in"
  contains "$err" "relative to the module ($plugindir/Tarnwick.dlv)" "the installed frei0r module without the plug-in"
else
  echo "note: ffmpeg is not installed, so the installed frei0r modules were not run"
fi

# Someone else's host and plug-in, built against the install only.
cmake -S "$src/tests/install/consumer" -B consumer -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$scratch/consumer-configure.log" 2>&1 || { cat "$scratch/consumer-configure.log"; fail "the consumer project did not configure"; }
cmake --build consumer >"$scratch/consumer-build.log" 2>&1 || { cat "$scratch/consumer-build.log"; fail "the consumer project did not build"; }
out=$(consumer/my-host) || fail "my-host did not load the installed plug-in"
contains "$out" "$plugindir/Tarnwick.dlv: Tarnwick Image Compositor" "my-host on the installed module"
contains "$out" "class \"Tarnwick Effect\"" "my-host on the installed module"
contains "$out" "filter \"Tarnwick Compositor\", block of 24 bytes" "my-host on the installed module"
exports=$(nm -D --defined-only consumer/MyPlugin.dlv | awk '{print $3}' | sort | tr '\n' ' ')
[[ $exports == "DllMain LibClassDesc LibDescription LibNumberClasses LibVersion " ]] \
  || fail "MyPlugin.dlv exports \"$exports\""
out=$(consumer/my-host consumer/MyPlugin.dlv) || fail "my-host did not load MyPlugin.dlv"
contains "$out" "My plug-in, 0 classes" "my-host on MyPlugin.dlv"

# The same host built with pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pkg-config --exists tarnwick || fail "pkg-config does not find tarnwick.pc"
[[ $(pkg-config --variable=plugindir tarnwick) -ef $plugindir ]] || fail "tarnwick.pc's plugindir is not $plugindir"
# shellcheck disable=SC2046
g++ -std=c++20 -DINSTALLED_PLUGIN="\"$plugindir/Tarnwick.dlv\"" "$src/tests/install/consumer/MyHost.cpp" \
  $(pkg-config --cflags --libs tarnwick) -Wl,-rpath,"$(pkg-config --variable=libdir tarnwick)" -o pc-host \
  || fail "a host did not build with pkg-config --cflags --libs tarnwick"
out=$(./pc-host) || fail "the pkg-config host did not run"
contains "$out" "(www.tarnwick.example), 2 classes" "the pkg-config host"
echo "install: all checks passed"
