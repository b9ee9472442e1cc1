#!/usr/bin/env bash
# The frei0r modules inside the real hosts: ffmpeg (-vf frei0r=...), melt (-attach frei0r....,
# -transition frei0r....) and gst-launch-1.0 (GStreamer's frei0r elements), with parameters
# given in each host's own syntax. Around each effect the tests' own dump filter
# (tarnwick_test_dump.so) writes the RGBA frames the host handed the effect and the ones it got
# back, so the host's own colour conversion is on both sides; every frame the effect made is
# then compared, pixel for pixel, with `tarnwick key` or `tarnwick composite` run on the frames
# it was given, and the host's own output with the frames the effect made.
#
# Usage: host-test.sh HOST CASE, with TARNWICK_CLI (the built tool), TARNWICK_FREI0R_DIR (the
# built modules' folder), TARNWICK_DUMP_DIR (the dump filter's folder) and TARNWICK_PLUGIN_PATH
# in the environment. Exits 77 (skipped) only when the host program is absent.
set -euo pipefail
host=$1 case=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $host $case: $*" >&2; exit 1; }

if [[ -n ${TARNWICK_SANITIZED:-} ]]; then
  skip "a sanitized module needs the sanitizer runtime in the program that loads it, and $host is not" \
       "built with it; frei0r_module_tests drives the same modules' entry points under the sanitizers"
fi
program=$host
[[ $host == gst ]] && program=gst-launch-1.0
command -v "$program" >/dev/null || skip "$program is not installed (scripts/bootstrap.sh installs it)"
# Every case makes its clips and reads its frames with ffmpeg.
command -v ffmpeg >/dev/null || skip "ffmpeg is not installed (scripts/bootstrap.sh installs it)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-frei0r-$host-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir dump
export FREI0R_PATH=$TARNWICK_FREI0R_DIR:$TARNWICK_DUMP_DIR
export TARNWICK_FREI0R_DUMP=$work/dump
# GStreamer keeps a registry of the elements it found; a private one sees these modules.
export GST_REGISTRY=$work/gst-registry.bin
export GST_REGISTRY_FORK=no

# A frame as raw RGBA bytes on standard output (PNG, PAM).
rgba() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgba -; }
size_of() { ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$1"; }

# Fails naming the first pixel that differs between two frames of the same size.
expect_same() {
  local got=$1 want=$2 what=$3 at
  if ! at=$(cmp <(rgba "$got") <(rgba "$want") 2>&1); then
    local size width byte
    size=$(size_of "$want")
    [[ $(size_of "$got") == "$size" ]] || fail "$what: $(size_of "$got") frame, expected $size"
    width=${size%x*}
    byte=$(sed -n 's/.* byte \([0-9]*\).*/\1/p' <<<"$at")
    [[ -n $byte ]] || fail "$what: $at"
    local pixel=$(((byte - 1) / 4))
    fail "$what: pixel $((pixel % width)),$((pixel / width)) (channel $(((byte - 1) % 4))) differs from the tool's ($got vs $want)"
  fi
}

keyed_total=0 pixel_total=0
# The tool's summary counts the pixels it keyed: kept so a case can insist that its key met
# some pixels and missed others.
tally() {
  local summary=$1 keyed pixels
  keyed=$(sed -n 's/.* \([0-9]*\) keyed.*/\1/p' <<<"$summary")
  pixels=$(sed -n 's/.* \([0-9]*\) pixels.*/\1/p' <<<"$summary")
  [[ -n $keyed && -n $pixels ]] || fail "unexpected summary from tarnwick: $summary"
  keyed_total=$((keyed_total + keyed)) pixel_total=$((pixel_total + pixels))
}
expect_some_keyed() {
  ((keyed_total > 0 && keyed_total < pixel_total)) ||
    fail "$1: the key met $keyed_total of $pixel_total pixels; the case needs a key that meets some and misses others"
  keyed_total=0 pixel_total=0
}

# check_key IN OUT KEY THRESHOLD [OPTION...]: every dump/OUT-n.pam against `tarnwick key` on
# dump/IN-n.pam, with the refinement options given (none: the plug-in's pass alone).
check_key() {
  local in=$1 out=$2 key=$3 threshold=$4 n=0
  local extra=("${@:5}")
  [[ -f dump/$in-0.pam ]] || fail "the host handed the key no frame (no dump/$in-0.pam)"
  while [[ -f dump/$in-$n.pam ]]; do
    [[ -f dump/$out-$n.pam ]] || fail "frame $n went into the key but none came out (no dump/$out-$n.pam)"
    ffmpeg -nostdin -v error -y -i "dump/$in-$n.pam" "dump/$in-$n.png"
    tally "$("$TARNWICK_CLI" key "dump/$in-$n.png" -o "dump/$out-$n.want.png" --key "$key" --threshold "$threshold" \
      --overwrite "${extra[@]}" 2>&1)" || fail "tarnwick key ${extra[*]} failed on dump/$in-$n.png"
    expect_same "dump/$out-$n.pam" "dump/$out-$n.want.png" "frame $n of $out (key $key, threshold $threshold ${extra[*]})"
    n=$((n + 1))
  done
  echo "$out: $n frames as tarnwick key --key $key --threshold $threshold ${extra[*]} makes them"
}

# check_composite FG BG OUT KEY THRESHOLD [OPTION...]: every OUT-n (dump or the host's own output
# frame, OUT-n.pam or OUT-n.png) against `tarnwick composite` on dump/FG-n and dump/BG-n, with
# the refinement options given.
check_composite() {
  local fg=$1 bg=$2 out=$3 key=$4 threshold=$5 n=0 result
  local extra=("${@:6}")
  [[ -f dump/$fg-0.pam && -f dump/$bg-0.pam ]] || fail "the host handed the composite no frames"
  while result=$(ls "$out-$n".p[an][mg] 2>/dev/null | head -1) && [[ -n $result ]]; do
    [[ -f dump/$fg-$n.pam && -f dump/$bg-$n.pam ]] || fail "$result has no input frames dumped"
    for side in "$fg" "$bg"; do ffmpeg -nostdin -v error -y -i "dump/$side-$n.pam" "dump/$side-$n.png"; done
    tally "$("$TARNWICK_CLI" composite "dump/$fg-$n.png" "dump/$bg-$n.png" -o "dump/composite-$n.want.png" \
      --key "$key" --threshold "$threshold" --overwrite "${extra[@]}" 2>&1)" ||
      fail "tarnwick composite ${extra[*]} failed on frame $n"
    expect_same "$result" "dump/composite-$n.want.png" "frame $n ($fg over $bg, key $key, threshold $threshold ${extra[*]})"
    n=$((n + 1))
  done
  ((n > 0)) || fail "the composite made no frame ($out-0)"
  echo "$out: $n frames as tarnwick composite $fg $bg --key $key --threshold $threshold ${extra[*]} makes them"
}

# The host's own output frames OUT_1.png ... (FIRST the number of the first) against the frames
# the effect handed it, dump/DUMPED-0.pam ...
check_host_output() {
  local pattern=$1 first=$2 dumped=$3 n=0
  while [[ -f $(printf "$pattern" $((first + n))) ]]; do
    expect_same "$(printf "$pattern" $((first + n)))" "dump/$dumped-$n.pam" "$host's output frame $((first + n))"
    n=$((n + 1))
  done
  ((n > 0)) || fail "$host wrote no output frame ($(printf "$pattern" "$first"))"
}

clip() {  # clip FILE SOURCE SIZE FRAMES: a lossless RGB clip of one of ffmpeg's test sources
  ffmpeg -nostdin -v error -y -f lavfi -i "$2=size=$3:rate=5" -frames:v "$4" -c:v ffv1 -pix_fmt bgr0 "$1"
}

# The tool has no option that turns --refine's despill off; its settings file does.
printf '{"version": 1, "despill": false}\n' >no-despill.json

run() {
  "$@" </dev/null >"$work/host.log" 2>&1 || { tail -20 "$work/host.log" >&2; fail "$1 failed"; }
}

# Each case's parameters in the host's syntax beside the tool's options they must equal:
# frei0r's 0..1 become round(v x 255).
case "$host/$case" in
ffmpeg/key)
  # ffmpeg's own colour notations: 0xRRGGBB and r/g/b on 0..1.
  while read -r params key threshold; do
    rm -f dump/* out_*.png
    run ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=5" -frames:v 4 \
      -vf "frei0r=tarnwick_test_dump:in,frei0r=filter_name=tarnwick_key:filter_params=$params,frei0r=tarnwick_test_dump:out" \
      -pix_fmt rgba out_%d.png
    check_key in out "$key" "$threshold"
    check_host_output out_%d.png 1 out
    expect_some_keyed "frei0r=tarnwick_key:$params"
  done <<'EOF'
0x0000ff|0.1|0.1|0.1 0,0,255 26,26,26
0.25/0.25/0|0.05|0.05|0.02 64,64,0 13,13,5
EOF
  ;;
ffmpeg/refine)
  # The refinement parameters after the thresholds (indices 4..14: Refine, Softness, Light low,
  # Light high, Despill, Despill strength, Despill max, Despeckle, Shrink, Grow, Feather; 24,
  # after the mattes, Difference key), each line beside the tool's options it must equal. ffmpeg
  # sets only the parameters listed, so "Refine" alone keeps the others at --refine's defaults.
  while IFS=';' read -r params key threshold options; do
    rm -f dump/* out_*.png
    run ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=5" -frames:v 3 \
      -vf "frei0r=tarnwick_test_dump:in,frei0r=filter_name=tarnwick_key:filter_params=$params,frei0r=tarnwick_test_dump:out" \
      -pix_fmt rgba out_%d.png
    read -ra opts <<<"$options"
    check_key in out "$key" "$threshold" "${opts[@]}"
    check_host_output out_%d.png 1 out
    expect_some_keyed "frei0r=tarnwick_key:$params"
  done <<'EOF'
0x0000ff|0.1|0.1|0.1|y;0,0,255;26;--refine
0x0000ff|0.1|0.1|0.1|y|0.2|0.2|0.6|y|0.5|n|0.01|0.03|0.01|0.04;0,0,255;26;--refine --softness 51 --screen-light 0.4,1.2 --despill-strength 0.5 --despill-limit average --despeckle 10 --shrink 3 --grow 1 --feather 4
0x0000ff|0.15|0.2|0.15|y|0|0.5|0.5|n;0,0,255;38,51,38;--refine --refine-file no-despill.json --softness 0 --screen-light 1,1
0x0000ff|0.1|0.1|0.1|y|0.2|0.15|1|y|1|y|0.002|0|0|0|n|0|0|0|0|0|0|0|0|n;0,0,255;26;--refine --softness 51 --distance box
EOF
  ;;
ffmpeg/masks)
  # The mattes' rectangles (indices 16..19 garbage, 20..23 holdout: left, top, width, height in
  # 0..1 of the 64x48 frame) and Keep alpha (15), on frames whose alpha rises across the frame;
  # with Refine off (4) they are the options alone, the pass's hard matte elsewhere.
  while IFS=';' read -r params key threshold options; do
    rm -f dump/* out_*.png
    run ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=5" -frames:v 2 \
      -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='4*X',frei0r=tarnwick_test_dump:in,frei0r=filter_name=tarnwick_key:filter_params=$params,frei0r=tarnwick_test_dump:out" \
      -pix_fmt rgba out_%d.png
    read -ra opts <<<"$options"
    check_key in out "$key" "$threshold" "${opts[@]}"
    check_host_output out_%d.png 1 out
    expect_some_keyed "frei0r=tarnwick_key:$params"
  done <<'EOF'
0x0000ff|0.1|0.1|0.1|n|0|0.5|0.5|n|1|n|0|0|0|0|y|0.25|0.125|0.5|0.5|0.5|0.5|0.25|0.25;0,0,255;26;--keep-alpha --garbage 16,6,32,24 --holdout 32,24,16,12
0x0000ff|0.1|0.1|0.1|y|0.0470588|0.25|0.75|y|1|y|0.05|0|0|0|n|0.1|0.1|0.8|0.8;0,0,255;26;--refine --screen-light 0.5,1.5 --despeckle 50 --garbage 6,5,52,38
EOF
  ;;
ffmpeg/size_change)
  # The graph is set up again for frames of a new size (f0r_construct at the new size); the
  # encoder scales those to the first size, so the effect's own frames are compared.
  # PNG frames, whose size the decoder takes from each frame.
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=5" -frames:v 3 big-%d.png
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=40x30:rate=5" -frames:v 2 small-%d.png
  printf "file '%s'\n" "$work"/big-1.png "$work"/big-2.png "$work"/small-1.png "$work"/small-2.png "$work"/big-3.png >list.txt
  run ffmpeg -nostdin -v error -f concat -safe 0 -i list.txt \
    -vf "frei0r=tarnwick_test_dump:in,frei0r=tarnwick_key:0x0000ff|0.1|0.1|0.1,frei0r=tarnwick_test_dump:out" \
    -f null -
  check_key in out 0,0,255 26
  sizes=$(for f in dump/out-*.pam; do size_of "$f"; done | sort -u | tr '\n' ' ')
  [[ $sizes == "40x30 64x48 " ]] || fail "expected frames of 64x48 and 40x30 to go through the key, got: $sizes"
  [[ $(size_of dump/out-4.pam) == 64x48 ]] || fail "frame 4 should be 64x48 again"
  expect_some_keyed "sizes $sizes"
  ;;
ffmpeg/many_instances)
  # One graph, one input, four keys with settings of their own.
  graph="frei0r=tarnwick_test_dump:in,split=4[s0][s1][s2][s3]"
  maps=()
  i=0
  while read -r params key threshold; do
    graph+=";[s$i]frei0r=tarnwick_key:$params,frei0r=tarnwick_test_dump:out$i[o$i]"
    maps+=(-map "[o$i]" -f null -)
    keys[i]=$key thresholds[i]=$threshold
    i=$((i + 1))
  done <<'EOF'
0x0000ff|0.1|0.1|0.1 0,0,255 26
0xff0000|0.2|0.2|0.2 255,0,0 51
0x00ff00|0.3|0.1|0.3 0,255,0 77,26,77
1/1/1|0.15|0.15|0.15 255,255,255 38
EOF
  run ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=48x32:rate=5:duration=0.6" -filter_complex "$graph" "${maps[@]}"
  for i in 0 1 2 3; do check_key in "out$i" "${keys[i]}" "${thresholds[i]}"; done
  expect_some_keyed "four keys"
  ;;
melt/key)
  printf "description=frei0r test\nwidth=64\nheight=48\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\ndisplay_aspect_den=3\nframe_rate_num=5\nframe_rate_den=1\ncolorspace=709\n" >profile
  clip source.mkv testsrc2 64x48 4
  run melt -silent -profile "$work/profile" source.mkv \
    -attach frei0r.tarnwick_test_dump 0=in \
    -attach frei0r.tarnwick_key 0=#0000ff 1=0.1 2=0.15 3=0.2 \
    -attach frei0r.tarnwick_test_dump 0=out \
    -consumer avformat:out_%d.png vcodec=png pix_fmt=rgba
  check_key in out 0,0,255 26,38,51
  check_host_output out_%d.png 1 out
  expect_some_keyed "melt -attach frei0r.tarnwick_key"
  ;;
melt/composite)
  # The transition's A track (a_track) is its first input, the foreground, whichever of the two
  # tracks it is. Track 0 is keyed first, so one melt runs both modules (which share the
  # plug-in's one load in a process).
  printf "description=frei0r test\nwidth=64\nheight=48\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\ndisplay_aspect_den=3\nframe_rate_num=5\nframe_rate_den=1\ncolorspace=709\n" >profile
  clip track0.mkv testsrc2 64x48 4
  clip track1.mkv testsrc 64x48 4
  for tracks in "0 1" "1 0"; do
    read -r a b <<<"$tracks"
    rm -f dump/* out_*.png
    run melt -silent -profile "$work/profile" \
      -track track0.mkv -attach-track frei0r.tarnwick_test_dump 0=key_in \
      -attach-track frei0r.tarnwick_key 0=#ff0000 1=0.05 2=0.05 3=0.05 \
      -attach-track frei0r.tarnwick_test_dump 0=track0 \
      -track track1.mkv -attach-track frei0r.tarnwick_test_dump 0=track1 \
      -transition frei0r.tarnwick_composite a_track=$a b_track=$b 0=#0000ff 1=0.2 2=0.2 3=0.3 \
      -consumer avformat:out_%d.png vcodec=png pix_fmt=rgba
    # melt numbers its output from 1; frame n of the transition is out_(n+1).
    for f in out_*.png; do n=${f#out_}; mv "$f" "result-$((${n%.png} - 1)).png"; done
    check_key key_in track0 255,0,0 13
    expect_some_keyed "track 0's key"
    check_composite "track$a" "track$b" result 0,0,255 51,51,77
    rm -f result-*.png
    expect_some_keyed "a_track=$a b_track=$b"
  done
  ;;
melt/refine)
  # The key and the composite refined, parameters by index in melt's syntax; melt sets only the
  # properties given. The key keeps Refine's colour difference, the composite's Difference key
  # (24) is off: the box with its softness.
  printf "description=frei0r test\nwidth=64\nheight=48\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\ndisplay_aspect_den=3\nframe_rate_num=5\nframe_rate_den=1\ncolorspace=709\n" >profile
  clip track0.mkv testsrc2 64x48 3
  clip track1.mkv testsrc 64x48 3
  run melt -silent -profile "$work/profile" \
    -track track0.mkv -attach-track frei0r.tarnwick_test_dump 0=key_in \
    -attach-track frei0r.tarnwick_key 0=#0000ff 1=0.1 2=0.1 3=0.1 4=1 5=0.1 9=0.8 13=0.01 14=0.02 \
    -attach-track frei0r.tarnwick_test_dump 0=track0 \
    -track track1.mkv -attach-track frei0r.tarnwick_test_dump 0=track1 \
    -transition frei0r.tarnwick_composite a_track=0 b_track=1 0=#ff0000 1=0.2 2=0.2 3=0.2 4=1 5=0.05 12=0.01 24=0 \
    -consumer avformat:out_%d.png vcodec=png pix_fmt=rgba
  for f in out_*.png; do n=${f#out_}; mv "$f" "result-$((${n%.png} - 1)).png"; done
  check_key key_in track0 0,0,255 26 --refine --softness 26 --despill-strength 0.8 --grow 1 --feather 2
  expect_some_keyed "the refined key"
  check_composite track0 track1 result 255,0,0 51 --refine --softness 13 --shrink 1 --distance box
  expect_some_keyed "the refined composite"
  ;;
melt/masks)
  # The key's garbage matte and Keep alpha and the composite's holdout matte, by index in melt's
  # syntax (15 Keep alpha, 16..19 garbage, 20..23 holdout).
  printf "description=frei0r test\nwidth=64\nheight=48\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\ndisplay_aspect_den=3\nframe_rate_num=5\nframe_rate_den=1\ncolorspace=709\n" >profile
  clip track0.mkv testsrc2 64x48 2
  clip track1.mkv testsrc 64x48 2
  run melt -silent -profile "$work/profile" \
    -track track0.mkv -attach-track frei0r.tarnwick_test_dump 0=key_in \
    -attach-track frei0r.tarnwick_key 0=#0000ff 1=0.1 2=0.1 3=0.1 15=1 16=0.25 17=0.125 18=0.5 19=0.5 \
    -attach-track frei0r.tarnwick_test_dump 0=track0 \
    -track track1.mkv -attach-track frei0r.tarnwick_test_dump 0=track1 \
    -transition frei0r.tarnwick_composite a_track=0 b_track=1 0=#ff0000 1=0.2 2=0.2 3=0.2 4=1 20=0.5 21=0.5 22=0.25 23=0.25 \
    -consumer avformat:out_%d.png vcodec=png pix_fmt=rgba
  for f in out_*.png; do n=${f#out_}; mv "$f" "result-$((${n%.png} - 1)).png"; done
  check_key key_in track0 0,0,255 26 --keep-alpha --garbage 16,6,32,24
  expect_some_keyed "the key's garbage matte"
  check_composite track0 track1 result 255,0,0 51 --refine --holdout 32,24,16,12
  expect_some_keyed "the composite's holdout matte"
  ;;
gst/masks)
  # The mattes and Keep alpha by GStreamer's names for them, with Refine off.
  run gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers=2 ! video/x-raw,format=RGBA,width=64,height=48,framerate=5/1 \
    ! frei0r-filter-tarnwick-test-dump prefix=in \
    ! frei0r-filter-tarnwick-key key-colour-r=0 key-colour-g=0 key-colour-b=1 \
      red-threshold=0.3 green-threshold=0.3 blue-threshold=0.3 keep-alpha=true \
      garbage-left=0.25 garbage-top=0.125 garbage-width=0.5 garbage-height=0.5 \
      holdout-left=0.5 holdout-top=0.5 holdout-width=0.25 holdout-height=0.25 \
    ! frei0r-filter-tarnwick-test-dump prefix=out ! fakesink
  check_key in out 0,0,255 77 --keep-alpha --garbage 16,6,32,24 --holdout 32,24,16,12
  expect_some_keyed "frei0r-filter-tarnwick-key garbage and holdout"
  ;;
gst/refine)
  # Properties named in gst-launch-1.0's syntax; GStreamer sets every parameter on its instance,
  # the ones not named at the defaults the module reported. The key by the box (difference-key
  # off), the composite by Refine's colour difference.
  run gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers=2 ! video/x-raw,format=RGBA,width=64,height=48,framerate=5/1 \
    ! frei0r-filter-tarnwick-test-dump prefix=in \
    ! frei0r-filter-tarnwick-key key-colour-r=0 key-colour-g=0 key-colour-b=1 \
      red-threshold=0.3 green-threshold=0.3 blue-threshold=0.3 refine=true softness=0.1 light-low=0.3 \
      despill-strength=0.7 despeckle=0.02 feather=0.03 difference-key=false \
    ! frei0r-filter-tarnwick-test-dump prefix=out ! fakesink
  check_key in out 0,0,255 77 --refine --softness 26 --screen-light 0.6,1.5 --despill-strength 0.7 \
    --despeckle 20 --feather 3 --distance box
  expect_some_keyed "frei0r-filter-tarnwick-key refine=true"
  run gst-launch-1.0 -q frei0r-mixer-tarnwick-composite name=mix key-colour-r=0 key-colour-g=0 key-colour-b=1 \
      red-threshold=0.3 green-threshold=0.3 blue-threshold=0.3 refine=true despill=false grow=0.02 \
    ! frei0r-filter-tarnwick-test-dump prefix=mixed ! fakesink \
    videotestsrc pattern=smpte num-buffers=2 ! video/x-raw,format=RGBA,width=64,height=48,framerate=5/1 \
    ! frei0r-filter-tarnwick-test-dump prefix=fg ! mix.sink_0 \
    videotestsrc pattern=ball num-buffers=2 ! video/x-raw,format=RGBA,width=64,height=48,framerate=5/1 \
    ! frei0r-filter-tarnwick-test-dump prefix=bg ! mix.sink_1
  check_composite fg bg dump/mixed 0,0,255 77 --refine --refine-file no-despill.json --grow 2
  expect_some_keyed "frei0r-mixer-tarnwick-composite refine=true"
  ;;
gst/key)
  # PNG frames of two sizes: GStreamer negotiates the new size mid-stream and the element
  # makes its instance again.
  for i in 0 1 2 3 4; do
    size=64x48
    ((i == 2 || i == 3)) && size=40x30
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=5" -vf "trim=start_frame=$i" -frames:v 1 "in_$i.png"
  done
  run gst-launch-1.0 -q multifilesrc location=in_%d.png index=0 stop-index=4 caps=image/png,framerate=5/1 \
    ! pngdec ! videoconvert ! video/x-raw,format=RGBA \
    ! frei0r-filter-tarnwick-test-dump prefix=in \
    ! frei0r-filter-tarnwick-key key-colour-r=0 key-colour-g=0 key-colour-b=1 \
      red-threshold=0.1 green-threshold=0.05 blue-threshold=0.25 \
    ! frei0r-filter-tarnwick-test-dump prefix=out \
    ! pngenc ! multifilesink location=out_%d.png
  check_key in out 0,0,255 26,13,64
  check_host_output out_%d.png 0 out
  [[ $(size_of dump/out-2.pam) == 40x30 && $(size_of dump/out-4.pam) == 64x48 ]] ||
    fail "expected frames 2 and 3 at 40x30 between frames at 64x48"
  expect_some_keyed "frei0r-filter-tarnwick-key"
  ;;
gst/composite)
  run gst-launch-1.0 -q frei0r-mixer-tarnwick-composite name=mix key-colour-r=0 key-colour-g=0 key-colour-b=1 \
      red-threshold=0.3 green-threshold=0.3 blue-threshold=0.3 \
    ! frei0r-filter-tarnwick-test-dump prefix=out ! pngenc ! multifilesink location=result-%d.png \
    videotestsrc pattern=smpte num-buffers=3 ! video/x-raw,format=RGBA,width=64,height=48,framerate=5/1 \
    ! frei0r-filter-tarnwick-test-dump prefix=fg ! mix.sink_0 \
    videotestsrc pattern=ball num-buffers=3 ! video/x-raw,format=RGBA,width=64,height=48,framerate=5/1 \
    ! frei0r-filter-tarnwick-test-dump prefix=bg ! mix.sink_1
  check_composite fg bg dump/out 0,0,255 77
  check_host_output result-%d.png 0 out
  expect_some_keyed "frei0r-mixer-tarnwick-composite"
  ;;
gst/many_instances)
  # Four keys at once, each branch behind a queue and so on a streaming thread of its own.
  pipeline=(videotestsrc pattern=smpte num-buffers=3 ! video/x-raw,format=RGBA,width=96,height=64,framerate=5/1
            ! frei0r-filter-tarnwick-test-dump prefix=in ! tee name=t)
  i=0
  while read -r r g b tr tg tb key threshold; do
    pipeline+=(t. ! queue ! frei0r-filter-tarnwick-key key-colour-r=$r key-colour-g=$g key-colour-b=$b
               red-threshold=$tr green-threshold=$tg blue-threshold=$tb
               ! frei0r-filter-tarnwick-test-dump prefix=out$i ! fakesink sync=false)
    keys[i]=$key thresholds[i]=$threshold
    i=$((i + 1))
  done <<'EOF'
0 0 1 0.3 0.3 0.3 0,0,255 77
1 1 1 0.2 0.2 0.2 255,255,255 51
0.75 0.75 0 0.1 0.1 0.5 191,191,0 26,26,128
0 0 0 0.05 0.05 0.05 0,0,0 13
EOF
  run gst-launch-1.0 -q "${pipeline[@]}"
  for i in 0 1 2 3; do check_key in "out$i" "${keys[i]}" "${thresholds[i]}"; done
  expect_some_keyed "four keys at once"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "PASS: $host $case"
