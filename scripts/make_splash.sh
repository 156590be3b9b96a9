#!/bin/sh
# Makes the splash picture data/splash/splash.png with ImageMagick: 1000 × 600,
# an opaque dark card with the program's name whose edge fades out softly,
# so the frosted screen shows through it.
set -eu
out=${1:-$(dirname "$0")/../data/splash/splash.png}
convert -size 1000x600 gradient:'#2a2a30-#141417' \
  \( -size 1000x600 xc:black -fill white -draw "roundrectangle 70,70 929,529 36,36" -blur 0x24 \) \
  -alpha off -compose copy_opacity -composite -compose over \
  -fill '#e4e4e7' -pointsize 88 -gravity center -annotate +0-20 'Folivant' \
  -fill '#a1a1aa' -pointsize 28 -annotate +0+70 'Starting' \
  -define png:color-type=6 -strip "$out"
