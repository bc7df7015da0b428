# bash completion for evtool and EV: commands and options (read from the
# program's own --help, so they follow the program), --port SOURCE forms, page
# ids, and files by their extension.

# SOURCE forms of --port: serial devices and ptys, tcp:, sim, replay: and log: files.
_ev_kit_sources() {
    local cur="$1" prefix="$2"
    case "$cur" in
    replay:* | replay-fast:* | log:*)
        local kind="${cur%%:*}:" file="${cur#*:}" f
        while IFS= read -r f; do
            [ -d "$f" ] && f="$f/"
            COMPREPLY+=("$prefix$kind$f")
        done < <(compgen -f -- "$file")
        compopt -o nospace
        ;;
    sim:*)
        local options="speed= faults= seed="
        local done="${cur#sim:}" last="${cur##*[:,]}"
        done="${done%"$last"}"
        COMPREPLY+=($(compgen -P "${prefix}sim:$done" -W "$options" -- "$last"))
        compopt -o nospace
        ;;
    /*)
        COMPREPLY+=($(compgen -P "$prefix" -f -- "$cur"))
        ;;
    *)
        local devices
        devices="$(compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*'; compgen -G '/dev/pts/[0-9]*')"
        COMPREPLY+=($(compgen -P "$prefix" -W "$devices sim sim: tcp: replay: replay-fast: log:" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace
        ;;
    esac
}

# Readline replaces only the text after the last word break (= and : among them):
# the replies lose what comes before it in the word being completed.
_ev_kit_trim() {
    local cur="$1" kept="" i
    for ((i = 0; i < ${#cur}; i++)); do
        [[ $COMP_WORDBREAKS == *"${cur:i:1}"* ]] && kept="${cur:0:i+1}"
    done
    [ -n "$kept" ] || return 0
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]="${COMPREPLY[i]#"$kept"}"
    done
}

# The options a --help text lists, each once.
_ev_kit_options() {
    grep -oE '(^|[^[:alnum:]_-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]*//' | sort -u
}

# Files with one of the extensions (any case), and folders to go on into.
_ev_kit_files() {
    local cur="$1"; shift
    local pattern="" e
    for e in "$@"; do pattern+="${pattern:+|}$e"; done
    local IFS=$'\n' f
    for f in $(compgen -f -- "$cur"); do
        if [ -d "$f" ]; then
            COMPREPLY+=("$f/")
        elif [[ ${f,,} =~ \.(${pattern,,})$ ]]; then
            COMPREPLY+=("$f")
        fi
    done
    compopt -o nospace -o filenames 2>/dev/null
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != */ ]] && compopt +o nospace
}

_evtool() {
    local cur prev words cword
    _init_completion -n := || return
    local program="${words[0]}"

    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command="${words[i]}"
            break
        fi
    done
    if [ -z "$command" ]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            local commands
            commands="$("$program" --help 2>/dev/null | sed -n '/^commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')"
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case "$prev" in
    --port)
        _ev_kit_sources "$cur" ""
        _ev_kit_trim "$cur"
        return ;;
    --page)
        local pages
        pages="$("$program" render --help 2>/dev/null | sed -n '/^pages:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')"
        COMPREPLY=($(compgen -W "$pages" -- "$cur"))
        return ;;
    --format)
        COMPREPLY=($(compgen -W "json text png" -- "$cur"))
        return ;;
    --faults)
        COMPREPLY=($(compgen -W "on off damaged dropped noise fault255" -- "$cur"))
        return ;;
    --out)
        case "$command" in
        record) _ev_kit_files "$cur" EV ;;
        *) _filedir ;;
        esac
        return ;;
    -o)
        case "$command" in
        plot) _ev_kit_files "$cur" png svg ;;
        export) _ev_kit_files "$cur" csv ;;
        render) _ev_kit_files "$cur" png ;;
        *) _filedir ;;
        esac
        return ;;
    --from)
        _filedir
        return ;;
    --fields | --speed | --seed | --frames | --duration | --size | --sample-rate | --tcp)
        return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$("$program" "$command" --help 2>/dev/null | _ev_kit_options)" -- "$cur"))
        return
    fi
    local log=0 w
    for w in "${words[@]:1:cword-1}"; do
        [ "$w" = --log ] && log=1
    done
    case "$command" in
    stats | export | plot) _ev_kit_files "$cur" EV ;;
    decode) if [ "$log" = 1 ]; then _ev_kit_files "$cur" EV; else _filedir; fi ;;
    *) _filedir ;;
    esac
}
complete -F _evtool evtool

_ev_kit_EV() {
    local cur prev words cword
    _init_completion -n := || return
    case "$prev" in
    --port)
        if [[ $cur == *=* ]]; then
            _ev_kit_sources "${cur#*=}" "${cur%%=*}="
        else
            COMPREPLY=($(compgen -W "COM1= COM2= COM3= COM4=" -- "$cur"))
            compopt -o nospace
        fi
        _ev_kit_trim "$cur"
        return ;;
    --script)
        _filedir
        return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$("${words[0]}" --help 2>/dev/null | sed -n '1,/^script actions/p' | _ev_kit_options)" -- "$cur"))
    fi
}
complete -F _ev_kit_EV EV
