#!/usr/bin/env bash
# The man pages and shell completions the build wrote, held to what the built tool's --help
# says: every command has a page, the windowed ones too (their --help is tarnwick-desktop's),
# every option --help lists is in its command's page with its help text and is offered by bash,
# zsh and fish completion, values that are images complete to image files and folders, other
# files to any file, values that are one of a set (--depth, --codec, --compression) to the words
# the tool itself takes, and other values to nothing.
# Usage: docs-test.sh TARNWICK DOCS_DIR SCRATCH_DIR
set -euo pipefail
tool=$1 docs=$2 scratch=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch/files/sub"
cd "$scratch/files"
touch plate.png Plate.EXR notes.txt

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
squeeze() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

commands=$("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF {print $1}')
[[ -n $commands ]] || { echo "FAIL: no commands in tarnwick --help"; exit 1; }
windowed=$("$tool" --help | sed -n '/^Commands with windows/,/^[^ ]/p' | awk '/^  / {print $1}')
[[ -n $windowed ]] || { echo "FAIL: no commands with windows in tarnwick --help"; exit 1; }
commands="$commands
$windowed"

# The options of a --help text: "name[,name] [VALUE]  description" lines.
options_of() { "$tool" "$@" --help | awk '/^Options:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  +-/ {print}'; }

render() { groff -man -Tascii -rHY=0 -P-cbou "$1" 2>/dev/null | squeeze; }

source "$docs/completions/tarnwick.bash"
bash_complete() {  # WORD... : what bash offers for the last word
  COMP_WORDS=(tarnwick "$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
  _tarnwick
  ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
}
zsh_complete() { zsh -f "$here/zsh-complete.zsh" "$docs/completions" "$*" | sort | tr '\n' ' '; }
# zsh completes only in an interactive shell on a terminal; where no pseudo-terminal can be
# opened (a chroot without /dev/pts) its completion is held to its definitions instead.
zsh_interactive=1
if ! zsh -f -c 'zmodload zsh/zpty && zpty probe true && zpty -d probe' 2>/dev/null; then
  zsh_interactive=0
  echo "NOTE: no pseudo-terminal can be opened here (is /dev/pts mounted?): zsh's completion is checked by its definitions only"
fi
fish_complete() { fish -c "source $docs/completions/tarnwick.fish; complete -C '$*'" | cut -f1 | sort | tr '\n' ' '; }

# The windowed commands' pages, and tarnwick-desktop's own, are installed with that program.
page_of() { if [[ " "$windowed" " == *[[:space:]]"$1"[[:space:]]* ]]; then echo "$docs/man-desktop/man1/tarnwick-$1.1"; else echo "$docs/man/man1/tarnwick-$1.1"; fi; }
[[ -f $docs/man-desktop/man1/tarnwick-desktop.1 ]] || fail "no man page for tarnwick-desktop"
for c in $windowed; do
  [[ $(render "$docs/man-desktop/man1/tarnwick-desktop.1") == *"tarnwick-$c(1)"* ]] ||
    fail "tarnwick-desktop(1) does not point at tarnwick-$c(1)"
done
for page in "$docs"/man/man1/*.1 "$docs"/man-desktop/man1/*.1; do
  warnings=$(groff -man -Tascii -ww -z "$page" 2>&1) || true
  [[ -z $warnings ]] || fail "$(basename "$page"): groff warns: $warnings"
done
zsh -n "$docs/completions/_tarnwick" || fail "_tarnwick is not valid zsh"
fish -n "$docs/completions/tarnwick.fish" || fail "tarnwick.fish is not valid fish"

tool_page=$(render "$docs/man/man1/tarnwick.1")
[[ $(bash_complete "") == *"$(echo "$commands" | sort | tr '\n' ' ')"* ]] || fail "bash does not offer every command"
for c in $commands; do
  page=$(page_of "$c")
  [[ -f $page ]] || { fail "no man page for $c"; continue; }
  [[ $tool_page == *"tarnwick-$c(1)"* ]] || fail "tarnwick(1) does not point at tarnwick-$c(1)"
  [[ $(fish_complete tarnwick "${c:0:2}") == *"$c "* ]] || fail "fish does not offer the command $c"
  if ((zsh_interactive)); then
    [[ $(zsh_complete tarnwick "${c:0:2}") == *"$c "* ]] || fail "zsh does not offer the command $c"
  fi
  text=$(render "$page")
  offered_bash=" $(bash_complete "$c" -) "
  offered_fish=" $(fish_complete tarnwick "$c" -) "
  if ((zsh_interactive)); then offered_zsh=" $(zsh_complete tarnwick "$c" -) "; fi
  zsh_spec=$(sed -n "/^_tarnwick_$c() {/,/^}/p" "$docs/completions/_tarnwick")
  while IFS= read -r line; do
    names=$(echo "$line" | awk '{print $1}' | tr ',' ' ')
    help=$(echo "$line" | sed -E 's/^ +[^ ]+( [A-Z][A-Z,]*)? +//' | squeeze)
    for n in $names; do
      [[ $text == *"$n"* ]] || fail "tarnwick-$c(1) lacks $n"
      [[ $offered_bash == *" $n "* ]] || fail "bash does not offer $c $n"
      [[ $offered_fish == *" $n "* ]] || fail "fish does not offer $c $n"
      if ((zsh_interactive)); then
        [[ $offered_zsh == *" $n "* ]] || fail "zsh does not offer $c $n"
      else
        [[ $zsh_spec == *"'$n["* || $zsh_spec == *"*$n["* || $zsh_spec == *")$n["* ]] || fail "zsh does not define $c $n"
      fi
    done
    [[ $text == *"$help"* ]] || fail "tarnwick-$c(1) does not say, for $names: $help"
  done < <(options_of "$c")
done

# Values: image options and arguments complete to images and folders, settings files to any
# file, numbers and colours to nothing.
expect() {  # WHAT GOT WANTED
  [[ $2 == "$3" ]] || fail "$1: offered \"$2\", expected \"$3\""
}
expect "bash key IN" "$(bash_complete key "")" "Plate.EXR plate.png sub/ "
expect "bash key -o" "$(bash_complete key in.png -o "")" "Plate.EXR plate.png sub/ "
expect "bash composite --matte" "$(bash_complete composite --matte p)" "plate.png "
expect "bash key --config" "$(bash_complete key --config "")" "Plate.EXR notes.txt plate.png sub "
expect "bash key --threshold" "$(bash_complete key --threshold "")" ""
if ((zsh_interactive)); then
  expect "zsh key IN" "$(zsh_complete tarnwick key "")" "Plate.EXR plate.png sub "
  expect "zsh key -o" "$(zsh_complete tarnwick key in.png -o "")" "Plate.EXR plate.png sub "
  expect "zsh composite --matte" "$(zsh_complete tarnwick composite --matte p)" "plate.png "
  expect "zsh key --config" "$(zsh_complete tarnwick key --config "")" "Plate.EXR notes.txt plate.png sub "
  expect "zsh key --threshold" "$(zsh_complete tarnwick key --threshold "")" ""
fi
expect "fish key IN" "$(fish_complete tarnwick key "")" "Plate.EXR plate.png sub/ "
expect "fish effect --preview" "$(fish_complete tarnwick effect --preview "")" "Plate.EXR plate.png sub/ "
expect "fish effect --scene" "$(fish_complete tarnwick effect --scene "")" "Plate.EXR notes.txt plate.png sub/ "
expect "fish effect --alpha" "$(fish_complete tarnwick effect --alpha "")" ""
expect "bash view IN" "$(bash_complete view "")" "Plate.EXR plate.png sub/ "
expect "bash configure --config" "$(bash_complete configure --config "")" "Plate.EXR notes.txt plate.png sub "
expect "fish edit SCENE" "$(fish_complete tarnwick edit --frame 3 --plugin "")" "Plate.EXR notes.txt plate.png sub/ "
expect "bash view --frames" "$(bash_complete view in.png --frames "")" ""

# Values that are one of a set complete to the words the tool takes: each word offered is
# accepted by the option's own parser (a run that fails on it says so by name), and what the
# parser refuses is not offered.
depths="16 8 float half "
codecs=$("$tool" key --help | sed -n 's/.*Video output codec: \([^(]*\) (.*/\1/p' | tr -d ',' | tr ' ' '\n' | grep . | sort | tr '\n' ' ')
[[ -n $codecs ]] || fail "tarnwick key --help names no codecs"
expect "bash key --depth" "$(bash_complete key in.png --depth "")" "$depths"
expect "bash key --depth h" "$(bash_complete key in.png --depth h)" "half "
expect "bash effect --codec" "$(bash_complete effect in.mov --codec "")" "$codecs"
expect "fish composite --depth" "$(fish_complete tarnwick composite --depth "")" "$depths"
expect "fish key --codec" "$(fish_complete tarnwick key --codec "")" "$codecs"
[[ $(grep -c "'--depth\[[^]]*\]:[^:]*:(8 16 half float)'" "$docs/completions/_tarnwick") -ge 3 ]] ||
  fail "zsh does not offer the depths for --depth in key, composite and effect"
if ((zsh_interactive)); then
  expect "zsh key --depth" "$(zsh_complete tarnwick key in.png --depth "")" "$depths"
  expect "zsh key --codec" "$(zsh_complete tarnwick key in.png --codec "")" "$codecs"
fi
# The refinement's words, and its masks (a rectangle typed, or an image) to images.
expect "bash key --distance" "$(bash_complete key in.png --distance "")" "box difference "
expect "bash composite --despill-limit" "$(bash_complete composite --despill-limit "")" "average max "
expect "fish effect --despill-limit" "$(fish_complete tarnwick effect --despill-limit "")" "average max "
expect "fish key --distance d" "$(fish_complete tarnwick key --distance d)" "difference "
expect "bash key --garbage" "$(bash_complete key in.png --garbage "")" "Plate.EXR plate.png sub/ "
expect "fish effect --holdout" "$(fish_complete tarnwick effect --holdout "")" "Plate.EXR plate.png sub/ "
[[ $(grep -c "'--distance\[[^]]*\]:[^:]*:(box difference)'" "$docs/completions/_tarnwick") -ge 2 ]] ||
  fail "zsh does not offer box and difference for --distance in key and composite"
if ((zsh_interactive)); then
  expect "zsh key --distance" "$(zsh_complete tarnwick key in.png --distance "")" "box difference "
  expect "zsh effect --despill-limit" "$(zsh_complete tarnwick effect in.png --despill-limit "")" "average max "
fi
methods=$(bash_complete key in.png --compression "")
for m in zip piz dwab lzw packbits; do [[ " $methods" == *" $m "* ]] || fail "bash does not offer --compression $m"; done
cp "$here/../../examples/bluescreen.png" plate.png
for option in "--depth $depths" "--compression $methods" "--distance $(bash_complete key in.png --distance "")" \
  "--despill-limit $(bash_complete key in.png --despill-limit "")"; do
  name=${option%% *}
  for word in ${option#* }; do
    out=$("$tool" key plate.png -o "word.exr" "$name" "$word" --overwrite -q 2>&1) && continue
    [[ $out != *"$name"*"expected"* && $out != *"unknown method"* ]] ||
      fail "$name $word is offered but refused as a value: $out"
  done
done
out=$("$tool" key plate.png -o word.exr --distance chroma --overwrite -q 2>&1) && fail "--distance chroma was taken"
[[ $out == *"expected box or difference"* ]] || fail "--distance chroma is refused without naming the words: $out"
out=$("$tool" key plate.png -o word.exr --depth 12 --overwrite -q 2>&1) && fail "--depth 12 was taken"
[[ $out == *"expected 8, 16, half or float"* ]] || fail "--depth 12 is refused without naming the depths: $out"

# Colour spaces complete to the built-in set, or to the spaces of $OCIO's config.
PATH=$(dirname "$tool"):$PATH
unset OCIO
cat >"$scratch/two.ocio" <<'OCIO'
ocio_profile_version: 2
roles: {default: raw, scene_linear: Lin}
displays:
  Screen:
    - !<View> {name: Raw, colorspace: raw}
colorspaces:
  - !<ColorSpace> {name: Lin}
  - !<ColorSpace> {name: ACES cg}
  - !<ColorSpace> {name: raw, isdata: true}
OCIO
expect "bash key --colorspace" "$(bash_complete key --colorspace "")" "linear raw sRGB "
expect "bash key --key-space" "$(OCIO=$scratch/two.ocio bash_complete key --key-space A)" "ACES cg "
expect "fish composite --output-colorspace" "$(fish_complete tarnwick composite --output-colorspace "")" "linear raw sRGB "
expect "fish effect --colorspace" "$(OCIO=$scratch/two.ocio fish_complete tarnwick effect --colorspace "")" "ACES cg Lin raw "
if ((zsh_interactive)); then
  expect "zsh key --colorspace" "$(zsh_complete tarnwick key --colorspace "")" "linear raw sRGB "
  expect "zsh key --key-space" "$(OCIO=$scratch/two.ocio zsh_complete tarnwick key --key-space "")" "ACES\\ cg Lin raw "
fi

((failures == 0)) || { echo "$failures failures"; exit 1; }
echo "docs: all checks passed"
