#!/usr/bin/env bash
# serve_command_line_test.sh EMULATED_SUPPLY ZDROJ_CTL: where zdroj-ctl serve listens, on the
# supply's FT232R emulated on USB: an address it cannot read is exit code 2 and one it cannot
# have is exit code 1, both before the supply is opened; the default is 127.0.0.1:5025 and
# nothing else. Needs ZDROJ_UMOCKDEV_PRELOAD.
set -euo pipefail
source "$(dirname "$0")/serve_session.sh"

# nothing_opened WHAT: the supply's interface never claimed and no byte sent to it.
nothing_opened() {
  check "$1: the supply not opened" test "$(ask claims)" = "claims 0 releases 0"
  check "$1: nothing written to the supply" test -z "$(ask written)"
}

for address in nonsense 1.2.3.4 "[::1]" "127.0.0.1:" "127.0.0.1:65536" "127.0.0.1:٥٠٢٥"; do
  on_the_supply serve --listen "$address"
  check "--listen $address: exit code 2" eventually exited_with 2
  check "--listen $address: told why" grep -qF "ne „$address“" "$work/err"
  nothing_opened "--listen $address"
  stop_supply
done

# An address another serve holds, and one that is not this machine's: exit code 1 with the
# reason, the supply untouched.
"$program" serve --demo --listen 127.0.0.1:0 2>"$work/err.first" &
first=$!
started+=("$first")
check "the first serve told its port" eventually has_port "$work/err.first"
taken=$(told_port "$work/err.first")
# The reason in Czech, not Qt's English.
while IFS='|' read -r address reason; do
  on_the_supply serve --listen "$address"
  check "--listen $address: exit code 1" eventually exited_with 1
  check "--listen $address: the reason ($(cat "$work/err"))" \
    grep -qxF "zdroj-ctl: SCPI nemůže naslouchat na $address: $reason" "$work/err"
  nothing_opened "--listen $address"
  stop_supply
done <<EOF
127.0.0.1:$taken|adresa je už obsazená (naslouchá na ní jiný program)
192.0.2.1:5025|tato adresa nepatří tomuto počítači
EOF
kill -TERM "$first"
status=0
wait "$first" || status=$?
check "the first serve ends with 0 on SIGTERM" test "$status" -eq 0

# The default: 127.0.0.1:5025 and no other socket, unless the machine has 5025 taken already.
if [ -n "$(ss -Hltn 'sport = :5025')" ]; then
  echo "skipped: port 5025 is taken on this machine, so the default address cannot be checked"
else
  "$program" serve --demo 2>"$work/err.default" &
  default=$!
  started+=("$default")
  eventually has_port "$work/err.default" || true
  if grep -q "nemůže naslouchat na 127.0.0.1:5025" "$work/err.default"; then
    echo "skipped: port 5025 was taken meanwhile, so the default address cannot be checked"
  else
    check "the default: told 127.0.0.1:5025" test "$(told_port "$work/err.default")" = 5025
    check "the default: listens on 127.0.0.1:5025 only ($(listening_of "$default" | tr '\n' ' '))" \
      test "$(listening_of "$default")" = "127.0.0.1:5025"
  fi
  kill -TERM "$default"
  wait "$default" || true
fi
finish
