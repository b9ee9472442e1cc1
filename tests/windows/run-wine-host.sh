#!/usr/bin/env bash
# Runs the Windows host test program under wine:
#   run-wine-host.sh WINDOWS_BIN CROSS_REFERENCE LINUX_MODULE ARTIFACTS
# WINDOWS_BIN holds tarnwick-windows-host.exe, Tarnwick.dlv and tarnhost.dll; CROSS_REFERENCE
# writes the Linux module's results, which the program compares with its own. The dialogs'
# screenshots and the program's output land in ARTIFACTS.
#
# wine runs in a prefix of its own, made for this run and removed afterwards, on an X server
# of its own (xvfb-run -a), inside a wine desktop window (explorer /desktop=), so that dialogs
# are shown and closed without waiting for a window manager. Output goes to files; the wine
# server is stopped at the end whatever happened. wineserver keeps its socket folder in
# $TMPDIR/wine-XXXXXX, so wine gets a TMPDIR of its own inside the run's folder, removed with
# it; the run fails if anything it made is left in the TMPDIR it was given.
set -euo pipefail
bin=$1 reference_writer=$2 linux_module=$3 artifacts=$4

rm -rf "$artifacts"
mkdir -p "$artifacts"
"$reference_writer" "$linux_module" "$artifacts/linux-results.txt"

outer_tmp=${TMPDIR:-/tmp}
before=$(ls -A "$outer_tmp" | sort)
run_dir=$(mktemp -d "$outer_tmp/tarnwick-wine.XXXXXX")
prefix=$run_dir/prefix
mkdir "$prefix" "$run_dir/tmp"
export TMPDIR=$run_dir/tmp
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# wine maps Windows file names to Unix ones through the locale's character set; the program
# names scenes in characters beyond ASCII, which the C locale a bare environment has cannot hold.
export LC_ALL=C.UTF-8
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

# Windows paths to the same files (wine's drive Z: is the Unix root).
winpath() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }

# When this processor has AVX2 the program must see it too, or the AVX2 rows went untested.
if grep -qw avx2 /proc/cpuinfo; then export TARNWICK_EXPECT_AVX2=1; fi

# Stopped well before ctest's own timeout, so that the clean-up above still runs.
run_host() {
  timeout --kill-after=10 110 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -e
    wineboot -i >"$4/wineboot.log" 2>&1
    wineserver -w
    wine explorer /desktop=tarnwick,1024x768 "$1" "$2" "$3" "$5" >"$4/windows-host.txt" 2>"$4/windows-host.stderr.txt"
  ' wine-host "$(winpath "$bin/tarnwick-windows-host.exe")" "$(winpath "$bin/Tarnwick.dlv")" \
    "$(winpath "$artifacts/linux-results.txt")" "$artifacts" "$(winpath "$artifacts")"
}
status=0
run_host || status=$?
# The program prints its first line before any check: with nothing printed it never started
# (wine or the X server failed to come up on a busy machine), which is tried once more.
if [[ ! -s $artifacts/windows-host.txt ]]; then
  echo "the Windows host test program printed nothing (exit status $status); starting wine once more" >&2
  tail -n 5 "$artifacts/windows-host.stderr.txt" "$artifacts/wineboot.log" >&2 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  status=0
  run_host || status=$?
fi

cleanup
# What this run made in the TMPDIR it was given, once all is stopped and removed: nothing.
left=$(comm -13 <(echo "$before") <(ls -A "$outer_tmp" | sort) | grep -E '^(wine-|tarnwick-wine\.|\.wine-)' || true)
if [[ -n $left ]]; then
  echo "the run left behind in $outer_tmp: $left" >&2
  status=1
  left_behind=1
fi

cat "$artifacts/windows-host.txt" 2>/dev/null || true
if ! grep -q '^PASSED' "$artifacts/windows-host.txt" 2>/dev/null; then
  echo "the Windows host test program did not pass (exit status $status); stderr:" >&2
  tail -n 30 "$artifacts/windows-host.stderr.txt" >&2 2>/dev/null || true
  exit 1
fi
[[ -z ${left_behind:-} ]] || exit 1
