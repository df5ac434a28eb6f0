# bash completion for jet(1), installed as completions/jet for
# bash-completion to load on first use.
#
# Commands are read from `jet --help` and each command's options from `jet
# COMMAND --help`, so what is offered is always what the jet being completed
# takes. Operands complete to Access databases (.mdb, .accdb, either case)
# and folders; the description of `jet create` to .json files.

_jet_commands()
{
    LC_ALL=C "$1" --help 2>/dev/null | sed -n 's/^  jet \([a-z][a-z]*\) .*/\1/p'
}

# The options of command $2 that take a value: help lines "--name VALUE".
_jet_value_options()
{
    LC_ALL=C "$1" "$2" --help 2>/dev/null |
        sed -n 's/^ *\(-[a-zA-Z], \)\{0,1\}\(--[a-z-]*\) [A-Z].*/\2/p'
}

_jet()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command is the first word after jet that is not an option; count
    # the operands before the word being completed, skipping options and
    # their values.
    local i command="" value_options="" operands=0 only_operands=""
    for ((i = 1; i < cword; i++)); do
        local w=${words[i]}
        if [[ -z $command ]]; then
            [[ $w == -* ]] && continue
            command=$w
            value_options=" $(_jet_value_options "$1" "$command" | tr '\n' ' ') "
        elif [[ -z $only_operands && $w == -- ]]; then
            only_operands=1
        elif [[ -z $only_operands && $w == -?* ]]; then
            [[ $w != *=* && $value_options == *" $w "* ]] && ((i++))
        else
            ((operands++))
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_jet_commands "$1") help" -- "$cur"))
        fi
        return
    fi
    if [[ $command == help ]]; then
        ((operands == 0)) && COMPREPLY=($(compgen -W "$(_jet_commands "$1")" -- "$cur"))
        return
    fi

    if [[ -z $only_operands && $value_options == *" $prev "* ]]; then
        case $prev in
            --format)
                COMPREPLY=($(compgen -W 'jet3 jet4 ace12 ace14 ace16' -- "$cur"))
                ;;
            *-file)
                _filedir
                ;;
        esac
        return
    fi
    $split && return

    if [[ -z $only_operands && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1" "$command --help")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    if [[ $command == create && $operands -eq 0 ]]; then
        _filedir json
    else
        _filedir '@(mdb|accdb)'
    fi
} &&
    complete -F _jet jet
