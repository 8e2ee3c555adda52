#!/bin/sh
# Draws the installer's pictures from the program's icon (../../ui/qt/icons/veltrane-128.png), with
# ImageMagick: wizard.bmp (164x314), the left side of the installer's first and last pages, and
# header.bmp (150x57), the corner of the pages between. Both are kept in the repository, so the
# build needs no image tools; after changing the icon, run make_bitmaps.sh.
set -eu
cd "$(dirname "$0")"
icons=../../ui/qt/icons
convert -size 164x314 gradient:'#ffffff-#d6e4f2' \
  "$icons/veltrane-128.png" -geometry +18+70 -composite \
  -font Liberation-Sans-Bold -pointsize 22 -fill '#24568c' -gravity north \
  -annotate +0+220 'Veltrane' \
  -type TrueColor BMP3:wizard.bmp
convert -size 150x57 xc:'#ffffff' \
  "$icons/veltrane-48.png" -geometry +96+4 -composite \
  -type TrueColor BMP3:header.bmp
