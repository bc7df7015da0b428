#!/usr/bin/env bash
# bash completion of evtool and EV, as readline would ask for it: each case is a
# command line and the words that completing its last word must (or must not) offer.
# Arguments: the completion file, then the folders of evtool and EV.
set -uo pipefail
completion="$1"; shift
for dir in "$@"; do PATH="$dir:$PATH"; done
source /usr/share/bash-completion/bash_completion || { echo "no bash-completion"; exit 1; }
source "$completion"
compopt() { :; } # readline's display options; outside a real completion it refuses

fixture="$(mktemp -d)"
trap 'rm -rf "$fixture"' EXIT
touch "$fixture"/a.EV "$fixture"/b.ev "$fixture"/capture.bin "$fixture"/out.png "$fixture"/out.svg \
  "$fixture"/out.csv
mkdir "$fixture"/sub

# Splits a line as bash does for COMP_WORDS: at blanks, and runs of = or : as words of their own.
split_words() {
  local word
  COMP_WORDS=()
  for word in $1; do
    while [[ $word =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
      [ -n "${BASH_REMATCH[1]}" ] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      word="${BASH_REMATCH[3]}"
    done
    [ -n "$word" ] && COMP_WORDS+=("$word")
  done
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# The words the line's last word would become: what readline keeps of it (up to
# its last break) followed by each reply.
completed() {
  local line="$1"
  COMP_LINE="$line"; COMP_POINT=${#line}
  split_words "$line"
  COMPREPLY=()
  local program="${COMP_WORDS[0]}" function
  function="$(complete -p "$program" | sed -E 's/.*-F ([^ ]+).*/\1/')"
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  local last="${line##* }" kept="" i
  for ((i = 0; i < ${#last}; i++)); do
    [[ $COMP_WORDBREAKS == *"${last:i:1}"* ]] && kept="${last:0:i+1}"
  done
  local reply
  for reply in "${COMPREPLY[@]}"; do printf '%s\n' "$kept$reply"; done
}

f="$fixture"
# line | offered | not offered
cases=(
  "evtool |decode render stats record export simulate plot|--port"
  "evtool --|--help --version|decode"
  "evtool simulate --|--out --pty --tcp --speed --faults --seed --frames|--page"
  "evtool render -|--page --format -o|--pty"
  "evtool record --port tc|tcp:|sim"
  "evtool decode --port |sim sim: tcp: replay: replay-fast:|"
  "evtool decode --port sim:|sim:speed= sim:faults= sim:seed=|"
  "evtool decode --port sim:speed=20,f|sim:speed=20,faults=|"
  "evtool record --port replay:$f/ca|replay:$f/capture.bin|"
  "evtool record --port replay-fast:$f/ca|replay-fast:$f/capture.bin|"
  "evtool render --page 1|127 116 123 104 122 105 128 125|"
  "evtool render --format p|png|json"
  "evtool simulate --faults n|noise|on"
  "evtool stats $f/|$f/a.EV $f/b.ev $f/sub/|$f/capture.bin $f/out.png"
  "evtool decode --log $f/|$f/a.EV|$f/capture.bin"
  "evtool decode $f/c|$f/capture.bin|"
  "evtool plot $f/a.EV -o $f/|$f/out.png $f/out.svg|$f/a.EV $f/out.csv"
  "evtool export $f/a.EV --csv -o $f/|$f/out.csv|$f/out.png"
  "evtool record --from $f/capture.bin --out $f/|$f/a.EV|$f/capture.bin"
  "EV --port |COM1= COM2= COM3= COM4=|"
  "EV --port COM1=si|COM1=sim COM1=sim:|"
  "EV --port COM2=replay:$f/cap|COM2=replay:$f/capture.bin|"
  "EV --port COM1=tcp|COM1=tcp:|"
  "EV --h|--headless --help|--port"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r line offered absent <<<"$row"
  got="$(completed "$line")"
  for w in $offered; do
    grep -qxF -- "$w" <<<"$got" || { echo "FAIL '$line': '$w' not offered (got: $(echo $got))"; failures=$((failures + 1)); }
  done
  for w in $absent; do
    grep -qxF -- "$w" <<<"$got" && { echo "FAIL '$line': '$w' offered"; failures=$((failures + 1)); }
  done
done
[ "$failures" -eq 0 ] || { echo "$failures completion failures"; exit 1; }
echo "${#cases[@]} command lines complete as expected"
