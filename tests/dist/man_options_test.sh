#!/usr/bin/env bash
# Every option a program's --help lists (for evtool, each command's --help too)
# appears in its man page, and every evtool command has a section there.
# Arguments: MAN_DIR then PROGRAM=PATH pairs; the page of PROGRAM is MAN_DIR/PROGRAM.1
# (lineb's page is linea's).
set -uo pipefail
man_dir="$1"; shift
failures=0

# The page as plain text: font escapes and roff's own escapes dropped.
page_text() {
  sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\(em/--/g' "$1"
}

# Options of a help text: -x and --long-name at the start of a word.
options_of() {
  grep -oE '(^|[^[:alnum:]_-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]*//' | sort -u
}

check_options() { # name page_file help_text
  local name="$1" page="$2" help="$3" opt
  if [ -z "$help" ]; then
    echo "FAIL $name: --help printed nothing"; failures=$((failures + 1)); return
  fi
  while IFS= read -r opt; do
    [ -n "$opt" ] || continue
    if ! grep -qE -- "(^|[^[:alnum:]-])${opt}([^[:alnum:]-]|$)" <<<"$page"; then
      echo "FAIL $name: '$opt' from --help is not in its man page"
      failures=$((failures + 1))
    fi
  done < <(options_of <<<"$help")
}

for pair in "$@"; do
  name="${pair%%=*}"; program="${pair#*=}"
  page_name="$name"; [ "$name" = lineb ] && page_name=linea
  page_file="$man_dir/$page_name.1"
  if [ ! -s "$page_file" ]; then
    echo "FAIL $name: no man page $page_file"; failures=$((failures + 1)); continue
  fi
  page="$(page_text "$page_file")"
  check_options "$name" "$page" "$("$program" --help 2>&1)"
  if [ "$name" = evtool ]; then
    commands="$("$program" --help | sed -n '/^commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')"
    [ -n "$commands" ] || { echo "FAIL evtool: --help lists no commands"; failures=$((failures + 1)); }
    for command in $commands; do
      grep -qx "\.SS $command" "$page_file" ||
        { echo "FAIL evtool: command '$command' has no section in its man page"; failures=$((failures + 1)); }
      check_options "evtool $command" "$page" "$("$program" "$command" --help 2>&1)"
    done
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures missing from the man pages"
  exit 1
fi
echo "every --help option is in its man page"
