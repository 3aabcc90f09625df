# checks.sh: sourced by the shell sessions whose tests keep what their programs write under
# $work. Gives check, eventually (up to 10 s) and finish, the verdict after a look for sanitizer
# reports in everything under $work.
failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
eventually() {  # up to 10 s
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
finish() {
  check "no sanitizer report" eval '! grep -rqs "Sanitizer\|runtime error:" "$work"'
  [ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
  echo "all checks passed"
}
