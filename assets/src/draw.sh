#!/usr/bin/env bash
# Regenerates every shipped bitmap in assets/ (icon_square.png, header_logo.png,
# help_logo.png, corvane.ico) from vector primitives.
#
# Usage: assets/src/draw.sh      (needs ImageMagick 6 `convert`, awk, DejaVu Sans Bold)
#
# Everything is drawn at 4x the target size and reduced with a box filter, which
# gives even anti-aliasing on all edges.  Date/time and text chunks are
# suppressed so that running the script twice yields byte-identical files and
# git only sees real changes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(cd "$here/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

BLUE='#004265'
WHITE='#ffffff'
FONT="${CORVANE_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}"
[[ -r "$FONT" ]] || { echo "draw.sh: font not found: $FONT" >&2; exit 1; }

PNG_OUT=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt -define png:compression-level=9)

# emblem_mvg SIZE VARIANT COLOUR
# Prints MVG drawing commands for the emblem (a clockwise "update" arrow around a
# check mark) centred on a SIZE x SIZE canvas.  VARIANT "small" uses a larger ring
# and heavier strokes so that the shape survives 16 and 24 px renderings.
# (The default ImageMagick policy forbids -draw @file, so callers pass the text.)
emblem_mvg() {
    awk -v S="$1" -v variant="$2" -v col="$3" 'BEGIN {
        pi = atan2(0, -1)
        # Geometry in a 1024 unit design space, scaled to S at the end.
        if (variant == "small") {
            r = 318; sw = 138; head_w = 132; head_l = 142; csw = 112
            c1x = -128; c1y =  10; c2x = -36; c2y = 100; c3x = 120; c3y = -72
        } else {
            r = 292; sw =  94; head_w = 104; head_l = 122; csw = 86
            c1x = -118; c1y =   8; c2x = -34; c2y =  92; c3x = 122; c3y = -74
        }
        k = S / 1024.0; cx = S / 2.0; cy = S / 2.0
        r *= k; sw *= k; head_w *= k; head_l *= k; csw *= k
        # Screen angles: 0 = east, positive = clockwise (y grows downwards).
        # The ring opens at the upper right; the arrow runs clockwise and its
        # head sits at twelve o clock pointing into the gap.
        a0 = -38 * pi / 180; a1 = 262 * pi / 180
        x0 = cx + r * cos(a0); y0 = cy + r * sin(a0)
        x1 = cx + r * cos(a1); y1 = cy + r * sin(a1)
        tx = -sin(a1); ty = cos(a1)          # direction of travel at the end
        nx =  cos(a1); ny = sin(a1)          # outward normal at the end
        printf "push graphic-context\n"
        printf "fill none\nstroke %s\nstroke-width %.3f\n", col, sw
        printf "stroke-linecap round\nstroke-linejoin round\n"
        printf "path \"M %.3f,%.3f A %.3f,%.3f 0 1,1 %.3f,%.3f\"\n", x0, y0, r, r, x1, y1
        printf "pop graphic-context\n"
        # Arrow head: base straddles the arc end (pulled back a little so the
        # round stroke cap hides under it), tip ahead along the tangent.
        bx = x1 - tx * 0.075 * sw; by = y1 - ty * 0.075 * sw
        printf "push graphic-context\nstroke none\nfill %s\n", col
        printf "polygon %.3f,%.3f %.3f,%.3f %.3f,%.3f\n", \
            bx + nx * head_w, by + ny * head_w, \
            bx - nx * head_w, by - ny * head_w, \
            x1 + tx * head_l, y1 + ty * head_l
        printf "pop graphic-context\n"
        printf "push graphic-context\n"
        printf "fill none\nstroke %s\nstroke-width %.3f\n", col, csw
        printf "stroke-linecap round\nstroke-linejoin round\n"
        printf "polyline %.3f,%.3f %.3f,%.3f %.3f,%.3f\n", \
            cx + c1x * k, cy + c1y * k, cx + c2x * k, cy + c2y * k, cx + c3x * k, cy + c3y * k
        printf "pop graphic-context\n"
    }'
}

# tile_mvg SIZE VARIANT: the brand-blue rounded square behind the emblem.
# Small sizes drop the margin: at 16 px every pixel of tile counts.
tile_mvg() {
    awk -v S="$1" -v variant="$2" -v col="$BLUE" 'BEGIN {
        k = S / 1024.0
        if (variant == "small") { m = 0; rad = 170 } else { m = 24; rad = 200 }
        printf "push graphic-context\nstroke none\nfill %s\n", col
        printf "roundrectangle %.3f,%.3f %.3f,%.3f %.3f,%.3f\n", \
            m * k, m * k, S - m * k - 1, S - m * k - 1, rad * k, rad * k
        printf "pop graphic-context\n"
    }'
}

# render_icon PX VARIANT OUTFILE: full app icon (tile + emblem) at PX x PX.
render_icon() {
    local px="$1" variant="$2" file="$3" big=$(( $1 * 4 ))
    local mvg
    mvg="$(tile_mvg "$big" "$variant"; emblem_mvg "$big" "$variant" "$WHITE")"
    convert -size "${big}x${big}" xc:none -draw "$mvg" \
        -filter Box -resize "${px}x${px}" "${PNG_OUT[@]}" "PNG32:$file"
}

# le16 N / le32 N: N as little-endian bytes.
le16() { printf '\\x%02x\\x%02x' $(( $1 & 255 )) $(( ($1 >> 8) & 255 )); }
le32() { le16 $(( $1 & 65535 )); le16 $(( ($1 >> 16) & 65535 )); }

# write_ico OUTFILE PNG...: an icon file whose every frame is the PNG itself, as Windows takes
# them since Vista. ImageMagick would store the smaller frames as uncompressed bitmaps, four times
# their PNG size in the program file. Each PNG must be square, at most 256 px.
write_ico() {
    local file="$1"; shift
    local n=$# offset=$(( 6 + 16 * $# )) header entries="" png px size
    header="$(le16 0)$(le16 1)$(le16 "$n")"
    for png in "$@"; do
        px="$(identify -format '%w' "$png")"
        size="$(stat -c %s "$png")"
        # Width and height 0 stand for 256.
        entries+="$(printf '\\x%02x\\x%02x' $(( px & 255 )) $(( px & 255 )))"
        entries+="\\x00\\x00$(le16 1)$(le16 32)$(le32 "$size")$(le32 "$offset")"
        offset=$(( offset + size ))
    done
    { printf "$header$entries"; cat "$@"; } > "$file"
}

# --- window / tray icon and help window logo --------------------------------
render_icon 256 normal "$out/icon_square.png"
render_icon 128 normal "$out/help_logo.png"

# --- multi-resolution .ico ---------------------------------------------------
# Each size is rendered from the vectors instead of scaling the 256 px bitmap;
# the two smallest sizes use the heavier variant.
ico_parts=()
for px in 16 24; do
    render_icon "$px" small "$work/ico_$px.png"; ico_parts+=("$work/ico_$px.png")
done
for px in 32 48 64 256; do
    render_icon "$px" normal "$work/ico_$px.png"; ico_parts+=("$work/ico_$px.png")
done
write_ico "$out/corvane.ico" "${ico_parts[@]}"

# --- header logo (white on the #004265 header bar, transparent) --------------
# The emblem alone: the header sets the program's name and version beside it
# in text, so a word mark here would say "Corvane" twice.
hh=48; s=4
convert -size $(( hh * s ))x$(( hh * s )) xc:none \
    -draw "$(emblem_mvg $(( hh * s )) normal "$WHITE")" \
    -filter Box -resize "${hh}x${hh}" "${PNG_OUT[@]}" "PNG32:$out/header_logo.png"

echo "draw.sh: wrote icon_square.png help_logo.png header_logo.png corvane.ico to $out"
