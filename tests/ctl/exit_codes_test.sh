#!/usr/bin/env bash
# exit_codes_test.sh ZDROJ_CTL MAN_PAGE README: the exit codes that zdroj-ctl --help lists (made
# from one table in ctl/command_line.cpp) are the ones the manual page and the README list, and
# each code's line names the same signals, options and commands in all three, and the Czech
# messages that the manual page and the README quote. The help is Czech and the others English,
# so only these language-free facts are compared.
set -euo pipefail
ctl=$1
man_page=$2
readme=$3
export LC_ALL=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each lister prints "CODE<TAB>TEXT" lines, one per code, continuation lines joined.
help_codes() {
  "$ctl" --help | awk '
    /^Návratové kódy:$/ { on = 1; next }
    on && /^  [0-9]+  / { if (code != "") print code "\t" text
                          code = $1; sub(/^  [0-9]+  /, ""); text = $0; next }
    on && /^     / { sub(/^ +/, ""); text = text " " $0; next }
    on { on = 0 }
    END { if (code != "") print code "\t" text }'
}
man_codes() {
  awk '
    /^\.SH EXIT STATUS/ { on = 1; next }
    on && /^\.SH/ { on = 0 }
    !on { next }
    /^\.TP/ { if (code != "") print code "\t" text; code = ""; text = ""; tag = 1; next }
    tag && /^\.B [0-9]+$/ { code = $2; tag = 0; next }
    { text = (text == "" ? "" : text " ") $0 }
    END { if (code != "") print code "\t" text }' "$man_page" | sed 's/\\//g'
}
readme_codes() {
  awk -F' [|] ' '
    /^\| Code \| Meaning \|$/ { on = 1; next }
    on && /^\|---/ { next }
    on && /^\| [0-9]+ \| / { sub(/^\| /, "", $1); sub(/ \|$/, "", $2); print $1 "\t" $2; next }
    on { on = 0 }' "$readme" | tr -d '`'
}

# The facts of a text that do not depend on its language, one a line, sorted.
facts() {
  grep -oE 'SIG[A-Z]+|--[a-z][a-z-]*|\<(set|off|status|watch)\>' <<<"$1" | sort -u || true
}
text_of() { awk -F'\t' -v c="$2" '$1 == c { print $2 }' <<<"$1"; }
codes_of() { cut -f1 <<<"$1" | sort -n | tr '\n' ' '; }

help=$(help_codes)
man=$(man_codes)
readme_table=$(readme_codes)
help_set=$(codes_of "$help")
[ -n "$help" ] || fail "--help lists no exit codes"
echo "--help lists the exit codes $help_set"
[ "$(codes_of "$man")" = "$help_set" ] || fail "the manual page lists $(codes_of "$man")"
[ "$(codes_of "$readme_table")" = "$help_set" ] ||
  fail "the README lists $(codes_of "$readme_table")"

for code in $help_set; do
  help_text=$(text_of "$help" "$code")
  [ -n "$help_text" ] || fail "--help says nothing for $code"
  for source in man readme_table; do
    text=$(text_of "${!source}" "$code")
    [ -n "$text" ] || fail "$source says nothing for $code"
    [ "$(facts "$text")" = "$(facts "$help_text")" ] ||
      fail "exit code $code: $source names [$(facts "$text" | tr '\n' ' ')], --help" \
        "[$(facts "$help_text" | tr '\n' ' ')]"
    # A message quoted in English is one the help gives in Czech on the same line.
    while read -r quoted; do
      [ -n "$quoted" ] || continue
      grep -qiF -- "${quoted%%!*}" <<<"$help_text" ||
        fail "exit code $code: $source quotes \"$quoted\", which --help does not say"
    done < <(grep -oE '"[^"]+"' <<<"$text" | tr -d '"' || true)
  done
  echo "exit code $code: the same in all three ($(facts "$help_text" | tr '\n' ' '))"
done
echo "exit codes: all checks passed"
