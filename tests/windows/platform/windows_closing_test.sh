#!/usr/bin/env bash
# windows_closing_test.sh END_SESSION STANDIN_FOLDER: zdroj-ctl.exe watch on the stand-in
# FTD2XX.DLL, ended by Ctrl+C (wine turns SIGINT into the console's Ctrl+C event), by the user
# logging off (END_SESSION sends the session's end to its hidden window) and by its reader going
# away: each time exit code 0 and the bridge closed exactly once; after a signal also the last
# line whole and nothing sent to the bridge after its close.
. "$(dirname "$0")/../smoke/wine_session.sh"
end_session=$1
driver_beside "$2"

watch_until() {  # watch_until NAME HOW: one watch run ended by HOW (sigint or logoff)
  local name=$1 how=$2
  export ZDROJ_STANDIN_LOG="Z:$work/$name.log"
  start_program zdroj-ctl "$work/$name.out" "$work/$name.err" watch --format csv --interval 100
  local watch=$started
  # The stand-in offers the supply's values about every second; a line with them shows the
  # polls run.
  echo "values=120 150" >"$work/control"
  check "$name: watch reports the values" \
    wait_for_line "$work/$name.out" ',0,12\.0,1\.50$' 60
  case $how in
    sigint) kill -INT "$watch" ;;
    logoff) check "$name: the session's end answered" timeout 60 wine "$end_session" ;;
  esac
  local status
  status=$(wait_exit "$watch" 30)
  check "$name: exit code 0 ($status; $(cat "$work/$name.err"))" test "$status" -eq 0
  check "$name: the last line whole" \
    test "$(tail -c 1 "$work/$name.out" | od -An -c | tr -d ' ')" = '\n'
  check "$name: FT_Close once ($(grep -c FT_Close "$work/$name.log"))" \
    test "$(grep -c ' FT_Close ' "$work/$name.log")" -eq 1
  check "$name: the close is the last call ($(tail -n1 "$work/$name.log"))" \
    grep -q ' FT_Close -> FT_OK$' <(tail -n1 "$work/$name.log")
}

export ZDROJ_STANDIN_CONTROL="Z:$work/control"
: >"$work/control"
watch_until ctrl_c sigint
: >"$work/control"
watch_until logoff logoff

# A reader gone (watch | head -2) ends watch as on Linux: exit code 0, the bridge closed once.
export ZDROJ_STANDIN_LOG="Z:$work/reader.log"
set +o pipefail
timeout 120 wine "$folder/zdroj-ctl.exe" watch --format csv --interval 100 </dev/null \
  2>"$work/reader.err" | head -n 2 >/dev/null
status=${PIPESTATUS[0]}
set -o pipefail
check "reader gone: exit code 0 ($status; $(cat "$work/reader.err"))" test "$status" -eq 0
check "reader gone: FT_Close once" test "$(grep -c ' FT_Close ' "$work/reader.log")" -eq 1
finish
