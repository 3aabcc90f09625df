# serve_session.sh: sourced by the tests that run zdroj-ctl serve on the emulated supply. Gives
# checks, bounded waits, zdroj-ctl started on a fresh emulated bus (on_the_supply), the commands
# to the emulated supply (ask), the port serve told, and a SCPI client (scpi). Needs
# ZDROJ_UMOCKDEV_PRELOAD; the caller passes EMULATED_SUPPLY and ZDROJ_CTL.
supply_tool=$1
program=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
started=()  # other programs the test started itself, ended with it
cleanup() {
  for other in "${started[@]}"; do kill -TERM "$other" 2>/dev/null || true; done
  if [ -n "${SUPPLY_PID:-}" ]; then
    echo quit >&"${SUPPLY[1]}" 2>/dev/null || true
    timeout 10 tail --pid="$SUPPLY_PID" -f /dev/null || kill "$SUPPLY_PID" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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
  check "no sanitizer report" eval '! grep -q "Sanitizer\|runtime error:" "$work"/err*'
  [ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
  echo "all checks passed"
}

# on_the_supply ARGUMENTS...: zdroj-ctl on a fresh emulated bus, its output in $work/out and
# $work/err.
on_the_supply() {
  : >"$work/out"
  : >"$work/err"
  coproc SUPPLY {
    LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" \
      bash -c 'exec "$0" "$@" >"'"$work/out"'" 2>"'"$work/err"'"' "$program" "$@"
  }
}
ask() {
  echo "$*" >&"${SUPPLY[1]}"
  local answer
  read -r -t 10 answer <&"${SUPPLY[0]}"
  echo "$answer"
}
exited_with() { [ "$(ask status)" = "exited $1" ]; }
stop_supply() {
  ask quit >/dev/null
  timeout 10 tail --pid="$SUPPLY_PID" -f /dev/null || true
  unset SUPPLY_PID
}
# The port that serve told on standard error (FILE, $work/err unless named), once it did.
told_port() { sed -n 's/^zdroj-ctl: SCPI naslouchá na 127\.0\.0\.1:\([0-9]*\)$/\1/p' "${1:-$work/err}"; }
has_port() { [ -n "$(told_port "$@")" ]; }
scpi() { "$here/scpi_ask.py" "$port" "$@"; }  # scpi COMMAND...: the answers, one a line
# The TCP sockets that process PID listens on, as "ADDRESS:PORT" one a line.
listening_of() { ss -Hltnp | grep "pid=$1," | awk '{print $4}' || true; }
