#!/bin/bash
# completion.sh COMPLETION TONVEL_RENDER [BASH_COMPLETION]: tonvel-render's bash
# completion offers what the command takes: every option its --help lists and no
# other, the fixed values, audio files in any case of their extension, any file
# for the files that are not audio and folders for --out-dir. Run without
# bash-completion (the completion's own fallback) and, when BASH_COMPLETION names
# its main script, with it. Exit 0 when every check holds.
set -u
COMPLETION=$(readlink -f "$1")
RENDER=$(readlink -f "$2")
BASH_COMPLETION=${3-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tonvel-completion.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
touch a.wav B.WAV c.Flac d.aiff e.aif f.wave notes.txt preset.state
mkdir folder

# The options --help names, one a line, sorted.
help_options=$("$RENDER" --help | grep -oE '(^|[^A-Za-z0-9-])--?[a-z][a-z0-9-]*' | sed -E 's/^[^-]*//' | sort -u)
if [[ $(wc -l <<<"$help_options") -lt 20 ]]; then
    echo "completion check: --help listed too few options: $help_options"
    exit 1
fi

# One shell per round, with or without bash-completion loaded first.
run_round() {
    local label=$1 preload=$2
    HELP_OPTIONS=$help_options COMPLETION=$COMPLETION PRELOAD=$preload LABEL=$label \
        bash --norc --noprofile <<'EOF'
failures=0
fail() { echo "completion check ($LABEL): FAILED: $*"; failures=$((failures + 1)); }
if [[ -n $PRELOAD ]]; then
    shopt -s extglob progcomp
    source "$PRELOAD" || exit 1
    declare -F _filedir >/dev/null || { echo "no _filedir in $PRELOAD"; exit 1; }
fi
source "$COMPLETION" || exit 1
[[ $(complete -p tonvel-render) == *"-F _tonvel_render tonvel-render"* ]] || fail "not registered for tonvel-render"

# The replies for a command line whose last word is being completed, sorted.
replies() {
    COMP_WORDS=(tonvel-render "$@")
    COMP_CWORD=$#
    COMP_LINE="tonvel-render $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tonvel_render
    printf '%s\n' "${COMPREPLY[@]}" | sed 's:/$::' | sort | tr '\n' ' ' | sed 's/ $//'
}

sorted() { printf '%s\n' $1 | sort | tr '\n' ' ' | sed 's/ $//'; }

expect() {
    local want got
    want=$(sorted "$1")
    shift
    got=$(replies "$@")
    [[ $got == "$want" ]] || fail "tonvel-render $* <TAB>: got '$got', expected '$want'"
}

audio='B.WAV a.wav c.Flac d.aiff e.aif f.wave folder'
expect '--whole-file' --wh
expect 'off on' --auto ''
expect 'off' --auto of
expect '16 24 32f' --bits ''
expect '32f' --bits 3
expect '0 1 2 3' --theme ''
expect '16 24 32f' --bits = ''
expect '24' in.wav out.wav --bits = 2
expect '--auto=off' --auto=of # a word bash did not split at "="
expect '' --target ''
expect '' -j ''
expect "$audio analyze" ''
expect 'analyze' an
expect "$audio" a.wav ''
expect "$audio" --link ''
expect "$audio" a.wav out.wav --link B.WAV ''
expect "$audio" --out-dir folder -j 2 ''
expect "$audio notes.txt preset.state" a.wav out.wav --report ''
expect 'preset.state' a.wav out.wav --preset p
expect 'notes.txt' a.wav out.wav --save-preset n
expect 'folder' --out-dir ''
expect "$audio" a.wav out.wav --reference ''
expect '' a.wav out.wav --tilt ''
expect '' a.wav out.wav --pitch-offset ''
expect "$audio" a.wav out.wav -- ''

# Every option of --help, and nothing else, for a lone hyphen.
offered=$(replies - | tr ' ' '\n' | sort -u)
[[ $offered == "$HELP_OPTIONS" ]] || fail "offered options differ from --help:
$(diff <(echo "$HELP_OPTIONS") <(echo "$offered"))"
exit $((failures > 0))
EOF
}

status=0
run_round "without bash-completion" "" || status=1
if [[ -n $BASH_COMPLETION && -r $BASH_COMPLETION ]]; then
    run_round "with bash-completion" "$BASH_COMPLETION" || status=1
else
    echo "completion check: bash-completion not installed; its _filedir not tried"
fi
[[ $status == 0 ]] && echo "completion check: passed"
exit $status
