#!/usr/bin/env bash
# windows_window_test.sh: zdroj-demo.exe under wine opens its window: the caption, a 609 x 482
# client area, the fuse indicator lime (the simulated supply starts untripped); a screenshot is
# kept in the build folder (tests/windows/smoke/window.png). Alt+F4 closes it with exit code 0.
. "$(dirname "$0")/wine_session.sh"
shot=$ZDROJ_WINDOWS_BUILD/tests/windows/smoke/window.png
caption="Zdroj 0-30V a 0-2A"

start_program zdroj-demo "$work/out" "$work/err"
demo=$started
window=$(wait_for_window "$caption" 120) || { echo "no window: $(cat "$work/err")" >&2; exit 1; }
sleep 1  # its first paint
eval "$(xdotool getwindowgeometry --shell "$window")"
check "a 609 x 482 client area (${WIDTH} x ${HEIGHT})" test "${WIDTH}x${HEIGHT}" = 609x482

import -window "$window" "$shot"
pixel() { convert "$shot" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" \
  -crop "1x1+$1+$2" +repage info:; }
check "screenshot $(identify -format %wx%h "$shot")" test "$(identify -format %wx%h "$shot")" = 609x482
check "indicator lime at its centre ($(pixel 308 196))" test "$(pixel 308 196)" = "0,255,0"

xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+F4
status=$(wait_exit "$demo" 60)
check "Alt+F4 ends it with exit code 0 ($status)" test "$status" -eq 0
finish
