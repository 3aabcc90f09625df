#!/usr/bin/env bash
# screenshot_test.sh SCREENSHOT_SCRIPT DEMO: captures the demo's window on this display with the
# README's screenshot script and checks it at pixels that matter.
set -euo pipefail
capture=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shot=$work/shot.png
"$capture" "$demo" "$shot"

pixel() { convert "$shot" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" \
  -crop "1x1+$1+$2" +repage info:; }
brightness() { convert "$shot" -crop "1x1+$1+$2" +repage -colorspace Gray -format "%[fx:int(255*r)]" info:; }
# How many pixels of a region are nearly black.
dark_pixels() { convert "$shot" -crop "$1" +repage -colorspace Gray -threshold 25% -negate \
  -format "%[fx:int(mean*w*h+0.5)]" info:; }

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

[ "$(identify -format %wx%h "$shot")" = 609x482 ] || { echo "the window is not 609 x 482" >&2; exit 1; }

# The fuse indicator: lime inside (the supply starts untripped), its black outline at the edge.
check "indicator lime at its centre ($(pixel 308 196))" test "$(pixel 308 196)" = "0,255,0"
check "indicator lime off centre ($(pixel 300 190))" test "$(pixel 300 190)" = "0,255,0"
check "indicator outline dark ($(brightness 308 176))" test "$(brightness 308 176)" -lt 100

# A raised frame: light top edge and dark bottom edge around the face colour (bevel Bevel3).
face=$(brightness 140 236)
top=$(brightness 140 128)
bottom=$(brightness 140 232)
check "Bevel3 raised (top $top, face $face, bottom $bottom)" test "$top" -gt "$face" -a "$bottom" -lt "$face"
# The lower band's frame is raised as well.
check "bvNastav raised" test "$(brightness 300 424)" -gt "$(brightness 300 478)"

# The readouts' and previews' digits are there: big black glyphs, and nothing of the kind in a
# plain area of the window.
for region in "233x105+24+128:VoltAkt" "233x105+352+128:AmperAkt" "201x89+40+328:Volt" \
              "209x97+368+328:Amper"; do
  count=$(dark_pixels "${region%%:*}")
  check "digits in ${region##*:} ($count dark pixels)" test "$count" -gt 1500
done
check "no digits between the bands" test "$(dark_pixels 100x18+10+52)" -lt 50

exit $((failures > 0))
