#!/usr/bin/env bash
# Tries the bash completion of kestrava-cli in an interactive bash, as Tab would use it:
# what a few prefixes complete to. With a file argument it sources that script; with
# --installed it lets bash-completion find the installed one by the command's name.
# Exits 1 and says which prefix went wrong.
set -euo pipefail
if [ "${1:-}" = --installed ]; then
  load='source /usr/share/bash-completion/bash_completion; _completion_loader kestrava-cli'
else
  load="source '${1:?usage: test-completion.sh FILE | --installed}'"
fi

# prefix (the words typed, the last one being completed) | the completions wanted
cases=(
  "kestrava-cli st|status"
  "kestrava-cli pa|params password"
  "kestrava-cli params |defaults diff read set write"
  "kestrava-cli output dis|disconnect"
  "kestrava-cli params read --s|--set"
  "kestrava-cli params read --set |bypass inverter system"
  "kestrava-cli status --baud 9|9600"
  "kestrava-cli status --phase |0 1 2 3"
  "kestrava-cli update --pa|--password-file"
  "kestrava-cli log --f|--follow --format"
  "kestrava-cli log --format |csv json text"
  "kestrava-cli re|restart"
  "kestrava-cli --v|--version"
)
failed=0
for case in "${cases[@]}"; do
  typed=${case%%|*}
  wanted=${case#*|}
  got=$(bash --norc --noprofile -i -c "$load
complete -p kestrava-cli >/dev/null || exit 3
read -ra COMP_WORDS <<<'$typed'
[[ '$typed' == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1))
COMP_LINE='$typed'
COMP_POINT=\${#COMP_LINE}
_kestrava_cli kestrava-cli
printf '%s\n' \"\${COMPREPLY[@]}\" | sort | paste -sd ' '" 2>/dev/null) || got="(no completion loaded)"
  if [ "$got" != "$wanted" ]; then
    echo "completion of '$typed': got '$got', wanted '$wanted'" >&2
    failed=1
  fi
done

# --port offers the serial ports present, each a character device.
ports=$(bash --norc --noprofile -i -c "$load
COMP_WORDS=(kestrava-cli status --port ''); COMP_CWORD=3
_kestrava_cli kestrava-cli
printf '%s\n' \"\${COMPREPLY[@]}\"" 2>/dev/null)
for port in $ports; do
  [ -c "$port" ] || { echo "--port offered '$port', which is no serial port here" >&2; failed=1; }
done
if [ -c /dev/ttyS0 ] && ! grep -qx /dev/ttyS0 <<<"$ports"; then
  echo "--port did not offer /dev/ttyS0" >&2
  failed=1
fi
exit "$failed"
