# bash completion for tessera-cli: commands, options and profile names.

_tessera_cli_profiles() {
    # "Name (.ext)" per line; the name is what --profile takes.
    tessera-cli profiles 2>/dev/null | sed -e 's/ (\.[^)]*)$//'
}

_tessera_cli() {
    local cur prev words cword
    _init_completion -s || return

    local commands="convert join probe profiles engine worker"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-q --quiet -v --verbose --version -h --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case $command in
        convert)
            case $prev in
                -p|--profile)
                    local IFS=$'\n'
                    COMPREPLY=($(compgen -W "$(_tessera_cli_profiles)" -- "$cur"))
                    compopt -o filenames 2>/dev/null  # quote names with blanks
                    return ;;
                -o|--output) _filedir -d; return ;;
                -j|--parallel|--codec-threads) COMPREPLY=($(compgen -W "auto 0 1 2 4 8" -- "$cur")); return ;;
                --files-from) _filedir; return ;;
                --shard|--chunk) return ;;
                --chunks) COMPREPLY=($(compgen -W "off auto 2 4 8" -- "$cur")); return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "-p --profile -o --output -y --overwrite -j --parallel --codec-threads
                    --events --in-process --files-from --shard --chunks --chunk -q --quiet -v --verbose -h --help" -- "$cur"))
            else
                _filedir
            fi ;;
        join)
            case $prev in
                -o|--output) _filedir -d; return ;;
            esac
            COMPREPLY=($(compgen -W "-o --output -q --quiet -v --verbose -h --help" -- "$cur")) ;;
        probe)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--json -h --help" -- "$cur"))
            else
                _filedir
            fi ;;
        engine)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "-i -y -f -ss -t -vcodec -acodec -b -ab -ar -ac -s -r -aspect -target -vhook
                    -version -codecs -encoders -decoders -formats -filters --codec-threads --events -h --help" -- "$cur"))
            else
                _filedir
            fi ;;
        profiles|worker)
            COMPREPLY=($(compgen -W "-h --help" -- "$cur")) ;;
    esac
}
complete -F _tessera_cli tessera-cli
