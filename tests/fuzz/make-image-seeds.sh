#!/bin/sh
# Seeds for image_decode_fuzz (written into corpus/image_decode_fuzz): one small picture of each format stb decodes.
set -eu
cd "$(dirname "$0")/corpus/image_decode_fuzz"
convert -size 7x5 gradient:black-white -depth 8 -colorspace Gray grey.png
convert -size 6x4 xc:'rgba(200,30,30,0.5)' rgba.png
convert -size 9x7 gradient:red-blue -quality 80 colour.jpg
convert -size 5x5 xc:gray50 -interlace plane progressive.jpg
convert -size 6x6 xc:blue palette.gif
convert -size 4x3 xc:green -type truecolor bitmap.bmp
