#!/usr/bin/env bash
# Draws the page's four images with ImageMagick and writes them to apps/desktop/web/assets/:
#   velmora_logo.png   the wordmark, 1024 x 512 RGBA
#   hero_banner.gif    the animated backdrop, 426 x 238, a night skyline over the bay, 120 frames
#                      (79 of 70 ms and 41 of 60 ms, 7.99 s a cycle), one 256-colour global table
#   favicon.png        the icon, 512 x 512 RGBA
#   favicon.ico        the same icon at 16 x 16, stored as a PNG inside the ICO
# The images are committed; the build does not run this. Everything is drawn here from fixed
# random seeds, so running it again gives the same pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/assets"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bold_italic=/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf
bold=/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf

# --- Wordmark: a chevron emblem and "VELMORA" over "ROLEPLAY", white to sky blue, with a glow.
convert -size 1024x512 xc:none \
  \( -size 1024x512 xc:none -fill white -stroke none \
     -draw "polygon 48,140 134,140 196,306 258,140 344,140 236,392 156,392" \
     -font "$bold_italic" -pointsize 136 -draw "text 318,306 'ELMORA'" \
     -font "$bold" -pointsize 46 -kerning 26 -draw "text 352,382 'ROLEPLAY'" \) \
  -compose over -composite "$work/mark_alpha.png"
convert -size 1024x512 gradient:'#ffffff-#38bdf8' "$work/mark_fill.png"
convert "$work/mark_fill.png" "$work/mark_alpha.png" -compose copy-opacity -composite "$work/mark.png"
convert "$work/mark_alpha.png" -fill '#0284c7' -colorize 100 -channel A -blur 0x14 -evaluate multiply 1.6 +channel \
  "$work/mark_glow.png"
convert "$work/mark_glow.png" "$work/mark.png" -compose over -composite \
  -depth 8 -define png:color-type=6 -strip "$out/velmora_logo.png"

# --- Icon: a rounded tile in deep blue with the chevron in the wordmark's colours.
convert -size 512x512 xc:none -fill '#0b1a33' -draw "roundrectangle 16,16 496,496 96,96" "$work/tile.png"
convert -size 512x512 radial-gradient:'#1d4ed8-#050b18' "$work/tile_fill.png"
convert "$work/tile_fill.png" "$work/tile.png" -compose copy-opacity -composite "$work/tile_bg.png"
convert -size 512x512 xc:none -fill white \
  -draw "polygon 88,112 200,112 256,300 312,112 424,112 300,420 212,420" "$work/chevron_alpha.png"
convert -size 512x512 gradient:'#ffffff-#38bdf8' "$work/chevron_fill.png"
convert "$work/chevron_fill.png" "$work/chevron_alpha.png" -compose copy-opacity -composite "$work/chevron.png"
convert "$work/tile_bg.png" \
  \( "$work/tile.png" -fill none -stroke '#38bdf8' -strokewidth 10 -draw "roundrectangle 21,21 491,491 92,92" \
     -channel A -evaluate multiply 0.8 +channel \) -compose over -composite \
  "$work/chevron.png" -compose over -composite \
  -depth 8 -define png:color-type=6 -strip "$out/favicon.png"

# The ICO: one directory entry pointing at a 16 x 16 PNG (ICO files may hold PNG images).
convert "$out/favicon.png" -resize 16x16 -depth 8 -define png:color-type=6 -strip "$work/icon16.png"
png_size=$(stat -c %s "$work/icon16.png")
{
  printf '\x00\x00\x01\x00\x01\x00'                         # reserved, type 1 (icon), one image
  printf '\x10\x10\x00\x00\x01\x00\x20\x00'                 # 16 x 16, no palette, 1 plane, 32 bits
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((png_size & 255)) $(((png_size >> 8) & 255)) \
    $(((png_size >> 16) & 255)) $(((png_size >> 24) & 255)))"  # image size, little-endian
  printf '\x16\x00\x00\x00'                                 # image offset: 6 + 16 = 22
  cat "$work/icon16.png"
} >"$out/favicon.ico"

# --- Backdrop: a still scene (sky, moon, stars, two rows of towers with lit windows, the bay) and
# per frame the moving parts (traffic on the bridge, blinking beacons, a sweeping searchlight,
# drifting haze, flickering windows, ripples). Every motion is periodic over the 120 frames.
W=426
H=238
FRAMES=120

convert -size ${W}x${H} gradient:'#040816-#1b1f4a' "$work/sky_top.png"
convert -size ${W}x90 gradient:'#1b1f4a-#7a3b66' "$work/sky_glow.png"
convert "$work/sky_top.png" "$work/sky_glow.png" -geometry +0+95 -compose over -composite "$work/sky.png"

awk -v W=$W -v H=$H 'BEGIN {
  srand(20261217)
  print "push graphic-context"
  # stars
  for (i = 0; i < 140; i++) {
    x = int(rand() * W); y = int(rand() * 120); a = 0.25 + rand() * 0.65
    printf "fill rgba(220,230,255,%.2f) point %d,%d\n", a, x, y
  }
  # moon with a soft halo
  print "fill rgba(180,200,255,0.06) circle 352,42 352,72"
  print "fill rgba(180,200,255,0.10) circle 352,42 352,60"
  print "fill #e8ecff circle 352,42 352,52"
  print "fill rgba(40,50,90,0.35) circle 347,39 347,43"
  print "fill rgba(40,50,90,0.25) circle 357,47 357,49"
  # far skyline
  x = -4
  while (x < W) {
    w = 8 + int(rand() * 16); h = 40 + int(rand() * 55)
    printf "fill rgba(20,26,62,0.92) rectangle %d,%d %d,%d\n", x, 178 - h, x + w, 180
    x += w - 1
  }
  # near skyline: towers with windows, some with spires
  x = -6
  n = 0
  while (x < W) {
    w = 14 + int(rand() * 26); h = 55 + int(rand() * 85)
    if (x > 150 && x < 230) h += 25
    top = 182 - h
    printf "fill #070b1a rectangle %d,%d %d,%d\n", x, top, x + w, 184
    if (rand() < 0.35) {
      sx = x + int(w / 2)
      printf "fill #070b1a polygon %d,%d %d,%d %d,%d\n", x + 3, top, x + w - 3, top, sx, top - 10 - int(rand() * 14)
    }
    for (wy = top + 5; wy < 176; wy += 5) {
      for (wx = x + 3; wx < x + w - 3; wx += 4) {
        r = rand()
        if (r < 0.22) printf "fill rgba(255,205,120,%.2f) rectangle %d,%d %d,%d\n", 0.45 + rand() * 0.5, wx, wy, wx + 1, wy + 2
        else if (r < 0.30) printf "fill rgba(120,200,255,%.2f) rectangle %d,%d %d,%d\n", 0.4 + rand() * 0.5, wx, wy, wx + 1, wy + 2
      }
    }
    x += w + int(rand() * 3)
    n++
  }
  # the bay under the city and the bridge deck across it
  print "fill #050814 rectangle 0,184 426,238"
  print "fill #0b1024 rectangle 0,196 426,199"
  for (px = 20; px < W; px += 60) printf "fill #0b1024 rectangle %d,170 %d,199\n", px, px + 3
  for (px = 20; px < W - 60; px += 60) {
    printf "stroke rgba(90,110,170,0.55) stroke-width 1 fill none path \"M %d,171 Q %d,192 %d,171\"\n", px + 1, px + 31, px + 61
  }
  print "stroke none"
  for (sx = 6; sx < W; sx += 14) printf "fill rgba(255,190,110,0.85) point %d,195\n", sx
  # reflections of the skyline in the water
  for (i = 0; i < 160; i++) {
    x = int(rand() * W); y = 202 + int(rand() * 34); w = 2 + int(rand() * 7)
    c = (rand() < 0.7) ? "255,190,120" : "110,190,255"
    printf "fill rgba(%s,%.2f) rectangle %d,%d %d,%d\n", c, 0.08 + rand() * 0.22, x, y, x + w, y
  }
  print "pop graphic-context"
}' >"$work/still.mvg"
convert "$work/sky.png" -draw "$(cat "$work/still.mvg")" "$work/still.png"

# Haze: a soft band of light above the water, drawn once and moved per frame.
convert -size $((W * 2))x60 xc:none -fill 'rgba(120,140,220,0.16)' \
  -draw "ellipse 140,30 120,14 0,360" -draw "ellipse 430,34 150,12 0,360" -draw "ellipse 700,28 110,13 0,360" \
  -blur 0x8 "$work/haze.png"

frame_mvg() {
  awk -v f="$1" -v N=$FRAMES -v W=$W 'BEGIN {
    pi = 3.14159265358979
    p = f / N
    srand(7)
    print "push graphic-context"
    # searchlight from behind the tallest towers, sweeping to and fro once a cycle
    a = -pi / 2 + 0.55 * sin(2 * pi * p)
    x0 = 190; y0 = 120
    x1 = x0 + 260 * cos(a - 0.05); y1 = y0 + 260 * sin(a - 0.05)
    x2 = x0 + 260 * cos(a + 0.05); y2 = y0 + 260 * sin(a + 0.05)
    printf "fill rgba(170,200,255,0.10) polygon %d,%d %.1f,%.1f %.1f,%.1f\n", x0, y0, x1, y1, x2, y2
    # a second one further east, sweeping the other way
    a = -pi / 2 - 0.45 * sin(2 * pi * p + 1.3)
    x0 = 318; y0 = 112
    x1 = x0 + 260 * cos(a - 0.04); y1 = y0 + 260 * sin(a - 0.04)
    x2 = x0 + 260 * cos(a + 0.04); y2 = y0 + 260 * sin(a + 0.04)
    printf "fill rgba(255,200,230,0.07) polygon %d,%d %.1f,%.1f %.1f,%.1f\n", x0, y0, x1, y1, x2, y2
    # traffic on the bridge: head lights one way, tail lights the other
    for (i = 0; i < 9; i++) {
      off = rand()
      x = ((off + p * (i % 3 + 1)) % 1) * (W + 40) - 20
      printf "fill rgba(255,245,210,0.95) rectangle %.0f,193 %.0f,194\n", x, x + 3
      printf "fill rgba(255,245,210,0.25) rectangle %.0f,192 %.0f,195\n", x + 3, x + 14
    }
    for (i = 0; i < 8; i++) {
      off = rand()
      x = W + 20 - ((off + p * (i % 2 + 1)) % 1) * (W + 40)
      printf "fill rgba(255,60,70,0.95) rectangle %.0f,197 %.0f,198\n", x, x + 2
      printf "fill rgba(255,60,70,0.22) rectangle %.0f,196 %.0f,199\n", x - 10, x
    }
    # beacons on the spires, each blinking at its own phase
    srand(11)
    for (i = 0; i < 6; i++) {
      bx = 20 + int(rand() * 380); by = 45 + int(rand() * 40); ph = rand()
      on = ((p * 4 + ph) % 1) < 0.35
      if (on) {
        printf "fill rgba(255,40,40,0.35) circle %d,%d %d,%d\n", bx, by, bx + 3, by
        printf "fill #ff3b3b point %d,%d\n", bx, by
      }
    }
    # windows turning on and off
    srand(23)
    for (i = 0; i < 40; i++) {
      wx = int(rand() * W); wy = 95 + int(rand() * 75); ph = rand(); sp = 1 + int(rand() * 3)
      if (((p * sp + ph) % 1) < 0.5)
        printf "fill rgba(255,215,140,0.85) rectangle %d,%d %d,%d\n", wx, wy, wx + 1, wy + 2
    }
    # ripples of light on the water
    srand(31)
    for (i = 0; i < 50; i++) {
      rx = int(rand() * W); ry = 204 + int(rand() * 32); ph = rand()
      s = sin(2 * pi * (p * 2 + ph))
      if (s > 0) printf "fill rgba(255,200,140,%.2f) rectangle %d,%d %d,%d\n", 0.35 * s, rx, ry, rx + 3 + int(3 * s), ry
    }
    # a plane crossing high up, once a cycle
    px = -20 + p * (W + 40); py = 30 + 12 * p
    if ((f % 8) < 4) printf "fill #ff4d4d point %.0f,%.0f\n", px, py
    printf "fill rgba(230,240,255,0.9) point %.0f,%.0f\n", px + 2, py
    print "pop graphic-context"
  }'
}

delays=()
for ((f = 0; f < FRAMES; f++)); do
  frame_mvg "$f" >"$work/frame.mvg"
  haze_x=$(( -(f * W / FRAMES) ))
  name=$(printf '%s/frame_%03d.png' "$work" "$f")
  convert "$work/still.png" -draw "$(cat "$work/frame.mvg")" \
    "$work/haze.png" -geometry "+${haze_x}+150" -compose screen -composite "$name"
  # 41 of the 120 frames last 60 ms, spread evenly; the rest 70 ms.
  if (( ((f + 1) * 41 / FRAMES) > (f * 41 / FRAMES) )); then delays+=(-delay 6 "$name"); else delays+=(-delay 7 "$name"); fi
done

# One palette for every frame, so the GIF has a single global colour table of 256 entries.
convert "$work"/frame_0{00,30,60,90}.png -append +dither -colors 256 -unique-colors "$work/palette.png"
convert "${delays[@]}" +dither -remap "$work/palette.png" -loop 0 "$out/hero_banner.gif"

identify -format '%f %wx%h %[channels]\n' "$out/velmora_logo.png" "$out/favicon.png" "$out/favicon.ico"
echo "hero_banner.gif: $(identify "$out/hero_banner.gif" | wc -l) frames"
