#!/usr/bin/env bash
# serve_command_line_test.sh EMULATED_SUPPLY ZDROJ_CTL: where zdroj-ctl serve listens, on the
# supply's FT232R emulated on USB: an address it cannot read is exit code 2 and one it cannot
# have is exit code 1, both before the supply is opened; the default is 127.0.0.1:5025 and
# nothing else, seen without listening on it. Needs ZDROJ_UMOCKDEV_PRELOAD and strace.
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
192.0.2.1:5999|tato adresa nepatří tomuto počítači
EOF
kill -TERM "$first"
status=0
wait "$first" || status=$?
check "the first serve ends with 0 on SIGTERM" test "$status" -eq 0

# The default, 127.0.0.1:5025 and no other socket, checked without taking the port from whatever
# may use it on this machine: strace fails each of serve's binds as if the address were taken,
# and writes down what serve asked for. (LeakSanitizer cannot run under strace.)
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -f -qq -o "$work/binds" -e trace=bind -e inject=bind:error=EADDRINUSE \
  "$program" serve --demo 2>"$work/err.default" || status=$?
check "the default: exit code 1 ($status)" test "$status" -eq 1
check "the default: told 127.0.0.1:5025 ($(cat "$work/err.default"))" grep -qxF \
  "zdroj-ctl: SCPI nemůže naslouchat na 127.0.0.1:5025: adresa je už obsazená (naslouchá na ní jiný program)" \
  "$work/err.default"
inet_binds=$(grep -E 'bind\(.*AF_INET' "$work/binds" || true)
one_bind_to_default() {
  [ "$(grep -c . <<<"$inet_binds")" -eq 1 ] &&
    grep -qF 'sin_port=htons(5025), sin_addr=inet_addr("127.0.0.1")' <<<"$inet_binds"
}
check "the default: one bind, to 127.0.0.1:5025 ($inet_binds)" one_bind_to_default
finish
