#!/usr/bin/env bash
# windows_open_failure_test.sh STANDIN_FOLDER: zdroj.exe under wine where the supply cannot be
# opened: with no FTD2XX.DLL anywhere (the driver not installed), and with the stand-in whose
# open fails. Each time the reason line on standard error, the box with the program's caption
# and no main window, and exit code 1 once the box is closed.
. "$(dirname "$0")/wine_session.sh"
standin=$1
caption="Zdroj 0-30V a 0-2A"

fails_with() {  # fails_with NAME REASON-PATTERN: one run, its environment set by the caller
  local name=$1 reason=$2
  start_program zdroj "$work/$name.out" "$work/$name.err"
  local zdroj=$started box
  box=$(wait_for_window "$caption" 120) || true
  check "$name: the box comes up" test -n "$box"
  check "$name: the reason ($(grep -v '^$' "$work/$name.err" | head -n2 | tr '\n' '|'))" \
    grep -qE "$reason" "$work/$name.err"
  sleep 0.5  # anything else that would come up
  check "$name: one box, no window" test "$(xdotool search --onlyvisible --name \
    "^($caption|Laboratorní zdroj 0-24V a 0-2A)\$" 2>/dev/null | wc -l)" -eq 1
  if [ -n "$box" ]; then
    xdotool windowfocus --sync "$box"
    xdotool key Return
  fi
  local status
  status=$(wait_exit "$zdroj" 60)
  check "$name: exit code 1 ($status)" test "$status" -eq 1
}

unset WINEPATH ZDROJ_STANDIN
fails_with no_driver '^zdroj: ovladač FTD2XX\.DLL není nainstalovaný'

export WINEPATH="Z:$standin" ZDROJ_STANDIN="devices=Power Supply/ZD000001;open=fail"
fails_with open_fails '^zdroj: .*Power Supply'
check "open_fails: not told as a missing driver" \
  bash -c "! grep -q 'FTD2XX.DLL není' '$work/open_fails.err'"
finish
