#!/usr/bin/env bash
# Makes the small test images of the translation tests with ImageMagick (Debian's convert), so
# that their pixels come from another implementation than ours. Run it in this folder; the
# files are committed, so the tests never need ImageMagick.
#
# Known pixels: grid.* is 4 x 2 pixels,
#   row 0: red (255,0,0), green (0,255,0), blue (0,0,255), white
#   row 1: black, (128,64,32), yellow (255,255,0), (0,128,255)
# JPEG is lossy, so the JPEGs are the same grid with every pixel an 8 x 8 block (32 x 16).
# alpha.* is 3 x 1: (255,0,0) at alpha 128, (0,255,0) opaque, (0,0,255) at alpha 0.
# orient-N.jpg (N = 1..8) store a 3 x 2 grid of 8 x 8 blocks turned so that the EXIF
# orientation N brings it upright: red, green, blue over yellow, white, black (24 x 16).
# orient-6.tif carries the same as its Orientation tag; orient-6.png (eXIf chunk) and
# orient-6.webp (EXIF chunk) hold the 3 x 2 pixels unscaled.
set -euo pipefail
convert=/usr/bin/convert
cd "$(dirname "$0")"

grid="xc:#ff0000 xc:#00ff00 xc:#0000ff xc:#ffffff +append ( xc:#000000 xc:#804020 xc:#ffff00 xc:#0080ff +append ) -append"
alpha="xc:rgba(255,0,0,0.50196) xc:#00ff00 xc:rgba(0,0,255,0) +append"
upright="xc:#ff0000 xc:#00ff00 xc:#0000ff +append ( xc:#ffff00 xc:#ffffff xc:#000000 +append ) -append"
$convert -size 1x1 $grid -depth 8 grid.ppm
$convert grid.ppm PNG24:grid.png
$convert grid.ppm -interlace PNG PNG24:grid-interlaced.png
$convert grid.ppm PNG8:grid-palette.png
$convert grid.ppm -define webp:lossless=true grid.webp
$convert grid.ppm -compress lzw grid.tif
$convert grid.ppm -compress none grid-plain.ppm
$convert grid.ppm GIF:grid.gif
$convert grid.ppm BMP3:grid-24.bmp
# Two frames: the grid, then a flat colour.
$convert -delay 10 grid.ppm \( -size 4x2 xc:#123456 \) -define webp:lossless=true grid-animated.webp
$convert -delay 10 grid.ppm \( -size 4x2 xc:#123456 \) grid-animated.gif
$convert grid.ppm -type palette BMP3:grid-8.bmp
$convert -size 1x1 $alpha -depth 8 PNG32:alpha.png
$convert alpha.png -define webp:lossless=true -define webp:exact=true alpha.webp
$convert alpha.png -compress lzw alpha.tif
$convert alpha.png BMP:alpha.bmp
$convert -size 1x1 xc:#ff0000 xc:#00000000 +append GIF:transparent.gif
$convert -size 4x2 xc:#808080 -colorspace gray -define png:bit-depth=16 -depth 16 PNG:gray16.png
$convert -size 2x2 xc:black -fill white -draw "point 0,0 point 1,1" PBM:checker.pbm
$convert checker.pbm -compress none PBM:checker-plain.pbm
$convert -size 1x1 xc:#000000 xc:#808080 xc:#ffffff +append -depth 8 PGM:gray.pgm
$convert gray.pgm -compress none gray-plain.pgm

$convert grid.ppm -sample 800% -quality 100 -sampling-factor 1x1 grid.jpg
$convert grid.ppm -sample 800% -quality 100 -sampling-factor 1x1 -interlace JPEG \
	grid-progressive.jpg
$convert grid.ppm -sample 800% -quality 100 -colorspace cmyk grid-cmyk.jpg
$convert -size 32x16 xc:#808080 -quality 100 -colorspace gray grid-gray.jpg

# Orientations: store the upright grid turned by the inverse of N, then tag it with N.
$convert -size 1x1 $upright -sample 800% upright.ppm
ops=("" "-flop" "-rotate 180" "-flip" "-transpose" "-rotate -90" "-transverse" "-rotate 90")
for n in 1 2 3 4 5 6 7 8; do
	$convert upright.ppm ${ops[$((n - 1))]} -quality 100 -sampling-factor 1x1 stored.jpg
	python3 - "$n" stored.jpg "orient-$n.jpg" <<'PY'
import struct, sys
n, src, dst = int(sys.argv[1]), sys.argv[2], sys.argv[3]
data = open(src, 'rb').read()
big = n % 2 == 0  # both byte orders of EXIF
e = '>' if big else '<'
tiff = (b'MM\0*' if big else b'II*\0') + struct.pack(e + 'I', 8)
tiff += struct.pack(e + 'H', 1) + struct.pack(e + 'HHIHH', 0x0112, 3, 1, n, 0) + struct.pack(e + 'I', 0)
payload = b'Exif\0\0' + tiff
app1 = b'\xff\xe1' + struct.pack('>H', len(payload) + 2) + payload
open(dst, 'wb').write(data[:2] + app1 + data[2:])
PY
	# ImageMagick must see the file upright too.
	$convert "orient-$n.jpg" -auto-orient upright-check.ppm
	$convert upright.ppm upright-check.ppm -metric AE -fuzz 10% -compare -format "%[distortion]" info: \
		| grep -qx 0 || { echo "orient-$n.jpg is not upright for ImageMagick" >&2; exit 1; }
done
$convert upright.ppm -rotate -90 -orient RightTop -depth 8 -compress lzw orient-6.tif
# The same tag in a PNG eXIf chunk and a WebP EXIF chunk, on the 3 x 2 pixels themselves.
$convert -size 1x1 $upright -depth 8 -rotate -90 PNG24:stored.png
$convert stored.png -define webp:lossless=true stored.webp
python3 - <<'PY'
import struct, zlib
exif = b'MM\0*' + struct.pack('>I', 8) + struct.pack('>H', 1) + struct.pack('>HHIHH', 0x0112, 3, 1, 6, 0) + struct.pack('>I', 0)
png = open('stored.png', 'rb').read()
chunk = struct.pack('>I', len(exif)) + b'eXIf' + exif + struct.pack('>I', zlib.crc32(b'eXIf' + exif))
ihdr_end = 8 + 8 + 13 + 4
open('orient-6.png', 'wb').write(png[:ihdr_end] + chunk + png[ihdr_end:])
webp = open('stored.webp', 'rb').read()
assert webp[12:16] == b'VP8L'
bits = int.from_bytes(webp[21:25], 'little')
w, h = (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1
vp8x = b'VP8X' + struct.pack('<I', 10) + bytes([0x08, 0, 0, 0]) + (w - 1).to_bytes(3, 'little') + (h - 1).to_bytes(3, 'little')
exifchunk = b'EXIF' + struct.pack('<I', len(exif)) + exif + (b'\0' if len(exif) % 2 else b'')
body = b'WEBP' + vp8x + webp[12:] + exifchunk
open('orient-6.webp', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
rm -f stored.jpg stored.png stored.webp upright-check.ppm upright.ppm
