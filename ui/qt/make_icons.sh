#!/bin/sh
# Renders veltrane.svg into the PNG sizes of the freedesktop icon theme (icons/veltrane-N.png),
# so that desktops and Qt show the icon where no SVG renderer is installed (Qt's SVG support is a
# package of its own, libqt6svg6). The PNGs are kept in the repository, so the build needs no
# image tools; after changing the SVG, run make_icons.sh (needs Debian's librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width=$size --height=$size --format=png --output="icons/veltrane-$size.png" \
    veltrane.svg
done
