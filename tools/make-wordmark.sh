#!/bin/sh
# Make the status bar's 269 x 34 grey wordmark "Velloran Vuv" as raw 8-bit
# grey pixels (row-major, 0 black .. 255 white) with ImageMagick, from the
# program's UI semibold face (DejaVu Sans Bold when the face is missing).
#   tools/make-wordmark.sh   -> resources/images/wordmark-status.gray
set -eu
cd "$(dirname "$0")/.."
font=resources/fonts/HankenGrotesk_600SemiBold.ttf
[ -f "$font" ] || font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
out=resources/images/wordmark-status.gray
# Text in grey 60 on white, trimmed to its ink, then placed left and
# vertically centred in the 269 x 34 box.
convert -background white -fill 'gray(60)' -font "$font" -pointsize 45 label:'Velloran Vuv' -trim +repage \
  -gravity west -extent 269x34 -colorspace Gray -depth 8 "gray:$out"
size=$(wc -c < "$out")
[ "$size" -eq $((269 * 34)) ] || { echo "wordmark: unexpected size $size" >&2; exit 1; }
echo "wrote $out"
