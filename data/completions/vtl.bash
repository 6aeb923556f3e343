# bash completion for vtl, Vantrel's command-line front end.

_vtl()
{
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            index | stats | search)
                command=${words[i]}
                break
                ;;
        esac
    done

    case $prev in
        --db)
            _filedir
            return
            ;;
        --mode)
            COMPREPLY=($(compgen -W 'substring wildcard fuzzy' -- "$cur"))
            return
            ;;
        --sort)
            COMPREPLY=($(compgen -W 'relevance name path size mtime' -- "$cur"))
            return
            ;;
        --ext | --since | --min-size | --max-size | --limit)
            return
            ;;
    esac

    case $command in
        "")
            COMPREPLY=($(compgen -W 'index stats search --help' -- "$cur"))
            ;;
        index)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--db --help' -- "$cur"))
            else
                _filedir -d
            fi
            ;;
        stats)
            COMPREPLY=($(compgen -W '--db --help' -- "$cur"))
            ;;
        search)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--db --mode --files --dirs --ext --since
                    --min-size --max-size --sort --desc --limit -0 --null --count
                    --time --help' -- "$cur"))
            fi
            ;;
    esac
} &&
    complete -F _vtl vtl
