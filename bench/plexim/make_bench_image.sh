#!/bin/sh
# Makes the large benchmark image in /tmp (never in the repository):
#   make_bench_image.sh [side] [file]   default 20000 and /tmp/plexim_bench_<side>.tif
# A tiled, uncompressed RGB GeoTIFF (constant colour), about 3 x side^2 bytes.
set -e
SIDE=${1:-20000}
OUT=${2:-/tmp/plexim_bench_${SIDE}.tif}
[ -f "$OUT" ] && { echo "$OUT"; exit 0; }
gdal_create -of GTiff -outsize "$SIDE" "$SIDE" -bands 3 -burn 60 -burn 130 -burn 200 \
  -co TILED=YES -co BIGTIFF=YES -a_srs EPSG:32618 -a_ullr 500000 4100000 $((500000 + SIDE / 2)) $((4100000 - SIDE / 2)) "$OUT" >/dev/null
echo "$OUT"
