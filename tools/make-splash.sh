#!/bin/sh
# Make the start-up splash's 756 x 79 grey wordmark "Velloran Vuv" as raw
# 8-bit grey pixels (row-major, 0 black .. 255 white) with ImageMagick, from
# the program's UI semibold face (DejaVu Sans Bold when the face is missing),
# in the same grey as the status bar's wordmark.
#   tools/make-splash.sh   -> resources/images/wordmark-splash.gray
set -eu
cd "$(dirname "$0")/.."
font=resources/fonts/HankenGrotesk_600SemiBold.ttf
[ -f "$font" ] || font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
out=resources/images/wordmark-splash.gray
# Text in grey 60 on white, trimmed to its ink, then centred in the box.
convert -background white -fill 'gray(60)' -font "$font" -pointsize 96 label:'Velloran Vuv' -trim +repage \
  -resize 720x64 -gravity center -extent 756x79 -colorspace Gray -depth 8 "gray:$out"
size=$(wc -c < "$out")
[ "$size" -eq $((756 * 79)) ] || { echo "splash: unexpected size $size" >&2; exit 1; }
echo "wrote $out"
