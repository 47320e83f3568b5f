#!/bin/sh
# Make the two grey wordmarks "Velloran Vuv" as raw 8-bit grey pixels
# (row-major, 0 black .. 255 white) with ImageMagick, from the program's UI
# semibold face (DejaVu Sans Bold when the face is missing), both in grey 60:
#   resources/images/wordmark-status.gray   269 x 34, the status bar's, placed
#                                           left and vertically centred
#   resources/images/wordmark-splash.gray   756 x 79, the start-up splash's,
#                                           scaled into 720 x 64 and centred
#   tools/make-wordmarks.sh
set -eu
cd "$(dirname "$0")/.."
font=resources/fonts/HankenGrotesk_600SemiBold.ttf
[ -f "$font" ] || font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# wordmark OUT WIDTH HEIGHT POINTSIZE PLACING...: the text trimmed to its ink,
# then placed in the WIDTH x HEIGHT box by the ImageMagick options PLACING.
wordmark() {
  out=$1 w=$2 h=$3 points=$4
  shift 4
  convert -background white -fill 'gray(60)' -font "$font" -pointsize "$points" label:'Velloran Vuv' -trim +repage \
    "$@" -extent "${w}x${h}" -colorspace Gray -depth 8 "gray:$out"
  size=$(wc -c < "$out")
  [ "$size" -eq $((w * h)) ] || { echo "$out: unexpected size $size" >&2; exit 1; }
  echo "wrote $out"
}

wordmark resources/images/wordmark-status.gray 269 34 45 -gravity west
wordmark resources/images/wordmark-splash.gray 756 79 96 -resize 720x64 -gravity center
