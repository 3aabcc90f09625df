# ctl_session.sh: sourced by the tests that run the real zdroj-ctl on the emulated supply. Gives
# checks and bounded waits, zdroj-ctl on a fresh emulated bus (on_the_supply, with the bus's
# options in supply_options), the commands to the emulated supply (ask) and the verdict
# (finish). Needs ZDROJ_UMOCKDEV_PRELOAD; the caller passes EMULATED_SUPPLY and ZDROJ_CTL.
supply_tool=$1
program=$2
work=$(mktemp -d)
started=()         # other programs the test started itself, ended with it
supply_options=()  # e.g. (--supplies ZD1,ZD2,-); nothing: the one supply without a serial
cleanup() {
  for other in "${started[@]}"; do kill -TERM "$other" 2>/dev/null || true; done
  if [ -n "${SUPPLY_PID:-}" ]; then
    echo quit >&"${SUPPLY[1]}" 2>/dev/null || true
    timeout 10 tail --pid="$SUPPLY_PID" -f /dev/null || kill "$SUPPLY_PID" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# on_the_supply ARGUMENTS...: zdroj-ctl on a fresh emulated bus, its output in $work/out and
# $work/err (what the runs before wrote to standard error is kept in $work/err.before).
on_the_supply() {
  : >"$work/out"
  cat "$work/err" >>"$work/err.before" 2>/dev/null || true
  : >"$work/err"
  coproc SUPPLY {
    LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" "${supply_options[@]}" \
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
