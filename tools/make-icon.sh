#!/bin/sh
# Draw the program's icon (ImageMagick): a page in the reader's paper and ink
# colours with a "V" and the accent bookmark. Writes the 256 px PNG that is
# installed and the 64 px BMP the window shows.
set -eu
cd "$(dirname "$0")/.."
out=resources/images
mkdir -p "$out"
convert -size 256x256 xc:none \
  -fill 'rgb(236,238,238)' -stroke 'rgb(29,41,37)' -strokewidth 10 \
  -draw 'roundrectangle 20,12 236,244 22,22' \
  -stroke none -fill 'rgb(169,98,66)' \
  -draw 'polygon 196,7 226,7 226,84 211,70 196,84' \
  -fill 'rgb(29,41,37)' -draw 'polygon 62,62 92,62 128,166 164,62 194,62 143,210 113,210' \
  -define png:exclude-chunks=date,time -strip "$out/folivex.png"
convert "$out/folivex.png" -resize 64x64 "BMP:$out/folivex-64.bmp"
