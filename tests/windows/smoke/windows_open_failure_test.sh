#!/usr/bin/env bash
# windows_open_failure_test.sh STANDIN_FOLDER: zdroj.exe under wine where the supply cannot be
# opened: with no FTD2XX.DLL beside it but one in the working folder and on the Windows path (not
# to be loaded from there: the driver not installed), and with the stand-in beside it whose open
# fails. Each time the reason line on standard error, the box with the program's caption and the
# same reason in its details (copied by Ctrl+C, as Windows' boxes copy), no main window, and exit
# code 1 once the box is closed.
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
    grep -qE "^zdroj: $reason" "$work/$name.err"
  sleep 0.5  # anything else that would come up
  check "$name: one box, no window" test "$(xdotool search --onlyvisible --name \
    "^($caption|Laboratorní zdroj 0-24V a 0-2A)\$" 2>/dev/null | wc -l)" -eq 1
  if [ -n "$box" ]; then
    xdotool windowfocus --sync "$box"
    copy_box "$work/$name.box"
    check "$name: the box's text ($(tr '\n' '|' <"$work/$name.box"))" \
      grep -qx 'PC není spojené se zdrojem!!!' "$work/$name.box"
    # The copy: caption, text, buttons, details, each closed by a line of dashes.
    awk '/^-+$/ { part++; next } part == 4' "$work/$name.box" >"$work/$name.details"
    sed -n 's/\r*$//; s/^zdroj: //p' "$work/$name.err" >"$work/$name.reasons"
    check "$name: the box's details are the reason lines ($(tr '\n' '|' <"$work/$name.details"))" \
      cmp -s "$work/$name.details" "$work/$name.reasons"
    xdotool key Return
  fi
  local status
  status=$(wait_exit "$zdroj" 60)
  check "$name: exit code 1 ($status)" test "$status" -eq 1
}

copy_box() {  # copy_box FILE: what the focused box copies on Ctrl+C, into FILE
  local i
  : >"$1"
  for ((i = 0; i < 20; i++)); do
    xdotool key ctrl+c
    sleep 0.2
    timeout 30 wine "$ZDROJ_CLIPBOARD_TEXT" >"$1" 2>/dev/null || true
    grep -q 'PC není' "$1" && break
  done
  # Windows' line ends, and wine's console adds a CR of its own to each.
  sed -i 's/\r*$//' "$1"
}

# A planted DLL: in the folder the program is started in and on its path, not beside it.
mkdir "$work/planted"
cp "$standin/FTD2XX.DLL" "$work/planted/"
export WINEPATH="Z:$work/planted" ZDROJ_STANDIN="devices=Power Supply/ZD000001"
export ZDROJ_STANDIN_LOG="Z:$work/planted.log"
cd "$work/planted"
fails_with no_driver 'ovladač FTD2XX\.DLL není nainstalovaný'
cd - >/dev/null
check "no_driver: the planted DLL never loaded" test ! -e "$work/planted.log"
unset WINEPATH ZDROJ_STANDIN_LOG

driver_beside "$standin"
export ZDROJ_STANDIN="devices=Power Supply/ZD000001;open=fail"
fails_with open_fails '.*Power Supply'
check "open_fails: not told as a missing driver" \
  bash -c "! grep -q 'FTD2XX.DLL není' '$work/open_fails.err'"
finish
