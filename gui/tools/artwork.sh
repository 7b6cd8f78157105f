#!/usr/bin/env bash
# Regenerates every picture of the program from gui/tools/artwork.mjs: the icons, the
# brand pictures and the two intro videos. The outputs are committed; run this after
# changing the drawing. Needs node, rsvg-convert, ImageMagick, icotool, png2icns, ffmpeg.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
what=${1:-all}   # all | icons

# ImageMagick 6's binary; a wrapper of the same name may sit earlier on PATH.
im=/usr/bin/convert
[ -x "$im" ] || im=convert

if [ "$what" = all ]; then
  node "$root/gui/tools/artwork.mjs" "$work" frames 60
else
  node "$root/gui/tools/artwork.mjs" "$work"
fi

# Plain RGBA PNG with only IHDR, IDAT and IEND.
png_rgba() { # svg size out
  rsvg-convert -w "$2" -h "$2" "$1" -o "$work/raw.png"
  "$im" "$work/raw.png" -strip -define png:exclude-chunks=all -define png:color-type=6 PNG32:"$3"
}

icons=$root/icons
mkdir -p "$icons"
for s in 16 24 32 48 64 128 256 512; do png_rgba "$work/badge.svg" "$s" "$work/icon-$s.png"; done
cp "$work/icon-32.png" "$icons/32x32.png"
cp "$work/icon-128.png" "$icons/128x128.png"
cp "$work/icon-256.png" "$icons/128x128@2x.png"
cp "$work/icon-256.png" "$icons/window-icon.png"
# Seven sizes, ids 1 to 7, each stored as its 32-bit RGBA PNG (256: the window icon's bytes).
raw=()
for s in 16 24 32 48 64 128 256; do raw+=(--raw="$work/icon-$s.png"); done
icotool -c -o "$icons/icon.ico" "${raw[@]}"
png2icns "$icons/icon.icns" "$work"/icon-{16,32,48,128,256,512}.png >/dev/null

[ "$what" = icons ] && exit 0

brand=$root/gui/public/brand
mkdir -p "$brand"
png_rgba "$work/logo-white.svg" 2000 "$brand/kalvo-logo-white.png"
png_rgba "$work/logo-black.svg" 2000 "$brand/kalvo-logo-black.png"
on_ground() { # svg colour out
  rsvg-convert -w 2000 -h 2000 "$1" -o "$work/raw.png"
  "$im" "$work/raw.png" -background "$2" -alpha remove -alpha off -strip \
    -define png:exclude-chunks=all -define png:color-type=2 PNG24:"$3"
}
on_ground "$work/logo-black.svg" "#ffffff" "$brand/kalvo_blanc.png"
on_ground "$work/logo-white.svg" "#000000" "$brand/kalvo_noir.png"
on_ground "$work/logo-black.svg" "rgb(234,233,226)" "$brand/kalvo_sable.png"

# Intro videos: 60 frames of the entry over 2.0 s at 30 frames per second.
for variant in dark light; do
  frames=$work/frames-$variant
  for f in "$frames"/*.svg; do rsvg-convert -w 1440 -h 1440 "$f" -o "${f%.svg}.png"; done
  ffmpeg -loglevel error -y -framerate 30 -i "$frames/%04d.png" -frames:v 60 \
    -c:v libx264 -preset slow -crf 28 -pix_fmt yuv420p -movflags +faststart -an \
    "$brand/kalvo-logo-intro-$variant.mp4"
done
