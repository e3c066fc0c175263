#!/bin/sh
# Makes a large benchmark image in /tmp (never in the repository):
#   make_bench_image.sh [side] [file] [tiled|striped|jpeg|overviews|deflate]
# default 20000, tiled, and /tmp/plexim_bench_<side>.tif (/tmp/plexim_bench_<side>_striped.tif,
# /tmp/plexim_bench_<side>.jpg, /tmp/plexim_bench_<side>_ovr.tif,
# /tmp/plexim_bench_<side>_deflate.tif). The tiled one is an uncompressed RGB GeoTIFF (constant
# colour), about 3 x side^2 bytes; the striped TIFF, the JPEG (quality 75), the tiled TIFF with its
# own overviews (factors 2 to 16, averaged) and the tiled DEFLATE-compressed TIFF are made from
# it.
set -e
SIDE=${1:-20000}
KIND=${3:-tiled}
case "$KIND" in
tiled) OUT=${2:-/tmp/plexim_bench_${SIDE}.tif} ;;
striped) OUT=${2:-/tmp/plexim_bench_${SIDE}_striped.tif} ;;
jpeg) OUT=${2:-/tmp/plexim_bench_${SIDE}.jpg} ;;
overviews) OUT=${2:-/tmp/plexim_bench_${SIDE}_ovr.tif} ;;
deflate) OUT=${2:-/tmp/plexim_bench_${SIDE}_deflate.tif} ;;
*) echo "unknown kind $KIND" >&2; exit 2 ;;
esac
[ -f "$OUT" ] && { echo "$OUT"; exit 0; }
if [ "$KIND" = tiled ]; then
  gdal_create -of GTiff -outsize "$SIDE" "$SIDE" -bands 3 -burn 60 -burn 130 -burn 200 \
    -co TILED=YES -co BIGTIFF=YES -a_srs EPSG:32618 -a_ullr 500000 4100000 $((500000 + SIDE / 2)) $((4100000 - SIDE / 2)) "$OUT" >/dev/null
else
  TILED=$("$0" "$SIDE")
  if [ "$KIND" = striped ]; then
    gdal_translate -q -co TILED=NO -co BIGTIFF=YES "$TILED" "$OUT"
  elif [ "$KIND" = deflate ]; then
    gdal_translate -q -co TILED=YES -co COMPRESS=DEFLATE -co BIGTIFF=YES "$TILED" "$OUT"
  elif [ "$KIND" = overviews ]; then
    cp "$TILED" "$OUT.part"
    gdaladdo -q -r average "$OUT.part" 2 4 8 16
    mv "$OUT.part" "$OUT"
  else
    gdal_translate -q -of JPEG --config GDAL_PAM_ENABLED NO "$TILED" "$OUT"
  fi
fi
echo "$OUT"
