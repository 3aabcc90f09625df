#!/usr/bin/env bash
# windows_ctrl_c_test.sh: Ctrl+C ends zdroj-ctl.exe watch with exit code 0 and its last line
# whole. Wine turns SIGINT into the console's Ctrl+C event for the process, as a console's
# Ctrl+C does.
. "$(dirname "$0")/wine_session.sh"

start_program zdroj-ctl "$work/out" "$work/err" --demo watch --format csv --interval 100
watch=$started
check "watch writes its lines" wait_for_line "$work/out" ',0,0\.0,0\.00$' 60
kill -INT "$watch"
status=$(wait_exit "$watch" 30)
check "exit code 0 after Ctrl+C ($status; $(cat "$work/err"))" test "$status" -eq 0
check "the last line whole ($(tail -c 60 "$work/out" | tr '\n' '|'))" \
  test "$(tail -c 1 "$work/out" | od -An -c | tr -d ' ')" = '\n'
finish
