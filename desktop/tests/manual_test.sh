#!/usr/bin/env bash
# Every manual says at least what its program's --help says: each option and each command that
# --help lists appears in the manual as --help writes it (with its arguments), and a default that
# --help gives for an option is given in that option's entry of the manual too.
#   manual_test.sh PROGRAM MANUAL
# The manual is rendered as man would show it (groff, plain text, one line a paragraph) and read
# from there, so markup never hides or fakes a match.
set -euo pipefail
program=$1
manual=$2
name=$(basename "$program")
fail=0
problem() {
  echo "$name(1): $*" >&2
  fail=1
}

help=$("$program" --help) || { echo "$name --help failed" >&2; exit 1; }
# No hyphenation, lines long enough that a paragraph never wraps; blanks inside a line squeezed,
# the indentation kept (it tells a tag from its body).
rendered=$(groff -man -Tascii -rLL=4000n -rHY=0 -P-cbou "$manual" 2>/dev/null | sed -E 's/([^ ]) +/\1 /g')
[ -n "$rendered" ] || { echo "$manual does not render" >&2; exit 1; }

contains() { grep -qF -- "$1" <<<"$rendered"; }

# Every option --help names, anywhere in it.
while read -r option; do
  [ -n "$option" ] || continue
  grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" <<<"$rendered" || problem "no $option (its --help has it)"
done < <(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)

# Every entry of --help's tables ("  --option ARG    what it does", "  command ARGS    what it
# does"): the left column as written, and a default the entry gives.
entry_of() {
  # The manual's entry whose tag holds $1: its tag line, and the body lines indented below it,
  # up to the next tag or heading.
  awk -v tag="$1" '
    function indent(s) { match(s, /^ */); return RLENGTH }
    found && NF && indent($0) <= tagindent { exit }
    !found && index($0, tag) == indent($0) + 1 && indent($0) > 0 { found = 1; tagindent = indent($0) }
    found { print }
  ' <<<"$rendered"
}
while IFS= read -r line; do
  left=$(sed -E 's/^  //; s/ {2,}.*$//; s/ +$//' <<<"$line")
  contains "$left" || { problem "no entry '$left' (its --help has it)"; continue; }
  # The default the help gives, continuation lines included.
  text=$(awk -v first="$line" '
    $0 == first { on = 1; print; next }
    on && /^ {3,}/ { print; next }
    on { exit }' <<<"$help" | tr '\n' ' ' | tr -s ' ')
  default=$(grep -oE 'default:? [^),;]+' <<<"$text" | head -1 | sed -E 's/^default:? //; s/ +$//') || true
  [ -n "$default" ] || continue
  entry=$(entry_of "${left%% *}")
  [ -n "$entry" ] || { problem "'$left' has no entry of its own"; continue; }
  grep -qF -- "$default" <<<"$entry" || problem "the entry of ${left%% *} does not give its default '$default'"
done < <(grep -E '^  [^ ]' <<<"$help")

[ "$fail" -eq 0 ] && echo "$name(1) covers all of $name --help"
exit "$fail"
