# bash completion for vantrel, Vantrel's search window.

_vantrel()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=($(compgen -W '--show --toggle --hidden --quit' -- "$cur"))
} &&
    complete -F _vantrel vantrel
