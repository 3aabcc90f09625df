#!/usr/bin/env bash
# windows_token_test.sh: who may set from the page of zdroj-ctl.exe under wine on an address that
# other computers reach, inside a network namespace of the test's own (a veth pair with
# 192.0.2.1, as no packet leaves it; the suite's wineserver is reached through its socket file
# all the same): the token file, readable by its owner alone, is taken; a setting without the
# token is 403 and changes nothing, with it the setting is made. Runs itself again under
# unshare --net (as root).
if [ "${ZDROJ_IN_NAMESPACE:-}" != 1 ]; then
  ZDROJ_IN_NAMESPACE=1 exec unshare --net "$0" "$@"
fi
. "$(dirname "$0")/wine_session.sh"
address=192.0.2.1
ip link set lo up
ip link add zd0 type veth peer name zd1
ip addr add "$address/24" dev zd0
ip link set zd0 up
ip link set zd1 up

token=r7Qp-2xk9-LabBench
echo "$token" >"$work/token"
chmod 600 "$work/token"
start_program zdroj-ctl "$work/out" "$work/err" --demo serve --listen 127.0.0.1:0 \
  --http "$address:0" --http-token-file "Z:$work/token"
serve=$started
listening() {  # true once the page listens; false at once if the program ended
  local i ended
  eval "ended=\$exit_file_$serve"
  for ((i = 0; i < 900; i++)); do
    grep -qaE 'stránka naslouchá na http://192\.0\.2\.1:[0-9]+/' "$work/err" && return 0
    [ -f "$ended" ] && return 1
    sleep 0.1
  done
  return 1
}
if ! listening; then
  check "the token file taken, the page listening ($(tr -d '\r' <"$work/err" | tr '\n' '|'))" false
  finish
fi
http=$(grep -aoE 'http://192\.0\.2\.1:[0-9]+' "$work/err" | head -n1 | sed 's/.*://')
wait_for_line "$work/err" 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' 10
scpi=$(grep -aoE 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' "$work/err" | head -n1 | sed 's/.*://')

tests=$(cd "$(dirname "$0")/../.." && pwd)
status=0
ZDROJ_SOURCE_TESTS=$tests timeout 120 /usr/bin/python3 - "$address" "$http" "$scpi" "$token" <<'PY' || status=$?
import os
import sys

sys.path.insert(0, os.path.join(os.environ["ZDROJ_SOURCE_TESTS"], "web"))
from web_support import check, finish, post_setting, scpi  # noqa: E402

address, http, port, token = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
code, _ = post_setting(address, http, "5", "0.5", seconds=30)
check(f"without the token: 403 ({code})", code == 403)
check("... and nothing set", scpi(port, "VOLT?", 10) != "5.0")
code, _ = post_setting(address, http, "5", "0.5", token="wrong", seconds=30)
check(f"a wrong token: 403 ({code})", code == 403)
code, answer = post_setting(address, http, "5", "0.5", token=token, seconds=30)
check(f"with the token: 200 ({code} {answer})", code == 200)
check("... and set", scpi(port, "VOLT?;CURR?", 10) == "5.0;0.50")
finish()
PY
check "the settings from the page ($status)" test "$status" -eq 0
kill "$serve" 2>/dev/null || true
wait_exit "$serve" 30 >/dev/null
finish
