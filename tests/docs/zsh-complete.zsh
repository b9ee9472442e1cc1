# What zsh's completion system offers for a command line, one candidate a line: an interactive
# zsh on a pseudo-terminal (zpty) loads the completion functions of FPATH_DIR, the line is typed
# with a Tab, and every candidate that matched is recorded as the completion functions add it.
# Usage: zsh -f zsh-complete.zsh FPATH_DIR 'tarnwick key --th'
zmodload zsh/zpty || exit 2
fpath_dir=$1 line=$2
scratch=$(mktemp -d) || exit 2
hits=$scratch/hits ready=$scratch/ready done=$scratch/done
: >$hits
cat >$scratch/rc <<RC
PROMPT=''
setopt nobeep
# Never ask "do you wish to see all N possibilities?" and wait for an answer.
LISTMAX=1000000
fpath=($fpath_dir \$fpath)
autoload -U compinit
compinit -u -D -d $scratch/zcompdump
# Calls that only gather (-O, -A, -D) are passed on; the others add matches, which are noted.
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "\$@"; return; fi
  local -a __matched
  builtin compadd -A __matched "\$@"
  print -rl -- \$__matched >>$hits
  builtin compadd "\$@"
}
# Tab completes, then says so: nothing typed after it is needed, so nothing can be lost.
complete-then-say-done() { zle complete-word; print done >$done; }
zle -N complete-then-say-done
bindkey '^I' complete-then-say-done
# Written just before the prompt: from then on the line editor reads what is typed.
precmd() { print ready >$ready; }
RC
zpty shell zsh -f -i
zpty -w shell "source $scratch/rc"
# A loaded machine can take seconds to start zsh and run compinit: wait up to a minute.
wait_for() { local i; for i in {1..1200}; do [[ -s $1 ]] && return 0; sleep 0.05; done; return 1; }
wait_for $ready || { print -u2 "zsh did not start"; zpty -d shell; rm -rf $scratch; exit 2; }
zpty -w -n shell "$line"$'\t'
wait_for $done || { print -u2 "zsh did not complete: $line"; zpty -d shell; rm -rf $scratch; exit 2; }
zpty -d shell
{ grep -v "^$" $hits || true; } | sort -u
rm -rf $scratch
