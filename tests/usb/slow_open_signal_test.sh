#!/usr/bin/env bash
# slow_open_signal_test.sh EMULATED_SUPPLY ZDROJ ZDROJ_CTL: a SIGTERM or SIGINT that comes while
# the program is still opening the supply ends it within half a second, by that signal, before
# anything went to the supply. The supply's chip answers each vendor request a second late
# (emulated_supply --control-delay), so the open lasts several seconds; a program that only
# took the signal once started would end seconds late. Needs ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
supply_tool=$1
window_program=$2
ctl=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window without a display or a sound server; the signal comes before either matters.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
bound_ms=500

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
ask() {
  echo "$*" >&"${SUPPLY[1]}"
  local answer
  read -r -t 10 answer <&"${SUPPLY[0]}"
  echo "$answer"
}

# signalled_while_opening SIGNAL PROGRAM [ARGUMENTS...]
signalled_while_opening() {
  local signal=$1
  shift
  local name="${1##*/}${2:+ ${*:2}} (SIG$signal)"
  coproc SUPPLY {
    LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" --control-delay 1000 "$@" 2>"$work/err"
  }
  check "$name: the open began" test "$(ask await open)" = ok
  local pid status start end
  pid=$(ask pid)
  start=$(date +%s%N)
  kill -s "$signal" "$pid"
  # Waited for generously, so that a late end is measured rather than cut off.
  for _ in $(seq 1000); do
    status=$(ask status)
    [ "$status" = running ] || break
    sleep 0.005
  done
  end=$(date +%s%N)
  local elapsed_ms=$(((end - start) / 1000000))
  echo "$name: $status after $elapsed_ms ms"
  check "$name: ended by the signal itself" \
    test "$status" = "exited $((128 + $(kill -l "$signal")))"
  check "$name: gone within $bound_ms ms ($elapsed_ms ms)" test "$elapsed_ms" -lt "$bound_ms"
  check "$name: nothing reached the supply" test -z "$(ask written)"
  ask quit >/dev/null
  wait "$SUPPLY_PID" 2>/dev/null || true
  check "$name: no sanitizer report" eval '! grep -q "Sanitizer\|runtime error:" "$work/err"'
}

for signal in TERM INT; do
  signalled_while_opening "$signal" "$window_program"
  signalled_while_opening "$signal" "$ctl" watch
done

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all checks passed"
