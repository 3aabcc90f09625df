#!/usr/bin/env bash
# make_icon.sh [OUTPUT]: draws the program's icon (99 x 99 pixels, 16 colours) with ImageMagick:
# the front of a bench supply with its display, the fuse lamp and the two output terminals.
# Writes resources/zdroj.png unless told otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-resources/zdroj.png}
font=$(fc-match -f '%{file}' 'Liberation Mono:bold')

# No anti-aliasing: every colour drawn is one of the palette's, so 16 colours hold exactly.
convert -size 99x99 xc:'#000080' +antialias \
  -fill '#c0c0c0' -draw 'roundrectangle 3,3 95,95 6,6' \
  -stroke '#ffffff' -draw 'line 6,4 92,4' -draw 'line 4,6 4,92' \
  -stroke '#808080' -draw 'line 6,94 92,94' -draw 'line 94,6 94,92' -stroke none \
  -fill '#808080' -draw 'rectangle 10,10 88,48' \
  -fill '#000000' -draw 'rectangle 12,12 88,48' \
  -fill '#00ff00' -font "$font" -pointsize 26 -draw "text 16,41 '24V'" \
  -fill '#000000' -draw 'circle 49,62 49,69' \
  -fill '#00ff00' -draw 'circle 49,62 49,67' \
  -fill '#800000' -draw 'circle 24,78 24,89' \
  -fill '#ff0000' -draw 'circle 24,78 24,87' \
  -fill '#404040' -draw 'circle 74,78 74,89' \
  -fill '#202020' -draw 'circle 74,78 74,87' \
  -fill '#ffff00' -draw 'rectangle 18,77 30,79' -draw 'rectangle 23,72 25,84' \
  -fill '#ffffff' -draw 'rectangle 68,77 80,79' \
  -colors 16 +dither -type Palette -define png:bit-depth=4 -define png:color-type=3 \
  "PNG8:$output"
