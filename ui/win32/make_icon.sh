#!/bin/sh
# Draws veltrane.ico, the Windows program's icon, from the same shapes as ../qt/veltrane.svg
# (two folders, the newer copy flowing from the left one into the right one), at 16, 32 and 48
# pixels, with ImageMagick: make_icon.sh OUTPUT.ico
set -eu
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 64x64 xc:none \
  -fill '#24568c' -draw "path 'M3 17 h10 l3 3 h10 a2 2 0 0 1 2 2 v24 a2 2 0 0 1 -2 2 h-21 a2 2 0 0 1 -2 -2 z'" \
  -fill '#3d8ad6' -draw "roundrectangle 3,22 28,48 2,2" \
  -fill '#a86a12' -draw "path 'M36 17 h10 l3 3 h10 a2 2 0 0 1 2 2 v24 a2 2 0 0 1 -2 2 h-21 a2 2 0 0 1 -2 -2 z'" \
  -fill '#e8a93a' -draw "roundrectangle 36,22 61,48 2,2" \
  -fill none -stroke '#ffffff' -strokewidth 2 \
  -draw "line 8,29 23,29" -draw "line 8,35 23,35" -draw "line 8,41 18,41" \
  -draw "line 41,29 56,29" -draw "line 41,35 56,35" -draw "line 41,41 51,41" \
  -stroke '#2e7d32' -strokewidth 3.5 -draw "polyline 16,13 16,7 40,7" \
  -stroke none -fill '#2e7d32' -draw "polygon 39,1.5 47,7 39,12.5" \
  -fill '#ffffff' -stroke '#37474f' -strokewidth 2 -draw "circle 32,54 40,54" \
  -fill none -strokewidth 2.5 -draw "polyline 29,50 35,54 29,58" \
  "$work/icon.png"
for size in 16 32 48; do
  convert "$work/icon.png" -resize ${size}x${size} "$work/icon-$size.png"
done
convert "$work/icon-16.png" "$work/icon-32.png" "$work/icon-48.png" "$out"
