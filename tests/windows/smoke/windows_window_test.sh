#!/usr/bin/env bash
# windows_window_test.sh: zdroj-demo.exe under wine opens its window: the Czech caption that says
# it is the simulated supply, the 609 x 482 client area Windows reports, the fuse indicator lime
# (the simulated supply starts untripped) in a screenshot of that area, kept in the build folder
# (tests/windows/smoke/window.png). Alt+F4 closes it with exit code 0.
. "$(dirname "$0")/wine_session.sh"
shot=$ZDROJ_WINDOWS_BUILD/tests/windows/smoke/window.png
caption="Laboratorní zdroj 0-24V a 0-2A (simulovaný zdroj)"
# The same as xdotool's regular expression.
caption_pattern="Laboratorní zdroj 0-24V a 0-2A \\(simulovaný zdroj\\)"

start_program zdroj-demo "$work/out" "$work/err"
demo=$started
window=$(wait_for_window "$caption_pattern" 120) || { echo "no window: $(cat "$work/err")" >&2; exit 1; }
read -r size left top < <(client_area "$caption")
check "a 609 x 482 client area ($size)" test "$size" = 609x482

pixel() { convert "$shot" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" \
  -crop "1x1+$1+$2" +repage info:; }
# Until the first paint has reached the screen: up to 30 s on a loaded machine.
for _ in $(seq 60); do
  import -window "$window" -crop "$size+$left+$top" +repage "$shot"
  [ "$(pixel 308 196)" = "0,255,0" ] && break
  sleep 0.5
done
check "indicator lime at its centre ($(pixel 308 196))" test "$(pixel 308 196)" = "0,255,0"
check "indicator lime off centre ($(pixel 300 190))" test "$(pixel 300 190)" = "0,255,0"

xdotool windowfocus --sync "$window"
xdotool key alt+F4
status=$(wait_exit "$demo" 60)
check "Alt+F4 ends it with exit code 0 ($status)" test "$status" -eq 0
finish
