#!/usr/bin/env bash
# windows_page_test.sh CHART_JS: the page under wine, served by zdroj-ctl.exe --demo serve and by
# the window of zdroj-demo.exe, each with --http on a port it picks itself, seen from Linux by
# windows_page_check.py: /metrics, /lxi/identification, the chart library they carry (Debian's
# CHART_JS) and the page in headless Chromium with a setting made on it and a trip pushed to it.
# The window's program serves as zdroj-ctl does, and still ends when its window is closed.
# zdroj-ctl.exe is given a token file too, readable by its owner alone: Windows has no group or
# other bits for it to be refused by. (Who needs the token is the same code as on Linux, where
# tests/web tries it in a network namespace; a namespace cannot hold wine's sockets, which the
# suite's wineserver makes in its own.)
. "$(dirname "$0")/wine_session.sh"
chart_js=$1
# The window's caption, and whatever note on the supply it ends with.
caption="Laboratorní zdroj 0-24V a 0-2A.*"

# serves NAME ERR: the page's and the SCPI port that NAME told on ERR, as "HTTP SCPI".
serves() {
  local name=$1 err=$2
  wait_for_line "$err" 'stránka naslouchá na http://127\.0\.0\.1:[0-9]+/' 90 &&
    wait_for_line "$err" 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' 10 || {
    echo "$name never listened: $(cat "$err")" >&2
    return 1
  }
  # Read, not rewritten in place: the program goes on writing to the file.
  echo "$(grep -oE 'http://127\.0\.0\.1:[0-9]+' "$err" | head -n1 | sed 's/.*://')" \
    "$(grep -oE 'SCPI naslouchá na 127\.0\.0\.1:[0-9]+' "$err" | head -n1 | sed 's/.*://')"
}

page_checks() {  # page_checks NAME HTTP SCPI
  local status=0
  timeout 240 /usr/bin/python3 "$(dirname "$0")/windows_page_check.py" "$@" "$chart_js" ||
    status=$?
  check "$1: the page's checks ($status)" test "$status" -eq 0
}

echo r7Qp-2xk9-LabBench >"$work/token"
chmod 600 "$work/token"
start_program zdroj-ctl "$work/ctl.out" "$work/ctl.err" --demo serve --listen 127.0.0.1:0 \
  --http 127.0.0.1:0 --http-token-file "Z:$work/token"
serve=$started
read -r http scpi < <(serves zdroj-ctl.exe "$work/ctl.err") || exit 1
page_checks zdroj-ctl.exe "$http" "$scpi"
check "zdroj-ctl.exe: still serving after the page left" kill -0 "$serve"
kill "$serve" 2>/dev/null || true
wait_exit "$serve" 30 >/dev/null

start_program zdroj-demo "$work/demo.out" "$work/demo.err" --listen 127.0.0.1:0 \
  --http 127.0.0.1:0
demo=$started
window=$(wait_for_window "$caption" 120) ||
  { echo "zdroj-demo.exe: no window: $(cat "$work/demo.err")" >&2; exit 1; }
read -r http scpi < <(serves zdroj-demo.exe "$work/demo.err") || exit 1
page_checks zdroj-demo.exe "$http" "$scpi"
# The window's close ends the program as it does without the page.
xdotool windowfocus --sync "$window"
xdotool key alt+F4
status=$(wait_exit "$demo" 60)
check "zdroj-demo.exe: Alt+F4 ends it with 0 ($status)" test "$status" -eq 0
finish
