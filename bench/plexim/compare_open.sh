#!/bin/sh
# Side by side on the same file: open + first 1920 px fit view of our model against
# vipsthumbnail -s 1920, with wall times and peak RSS, and the ratio of the times.
#   compare_open.sh [bench binary] [file]
# Without a file: the 20000 x 20000 tiled GeoTIFF, the same as a striped TIFF and as a JPEG.
set -e
BIN=${1:-build/release/bench/plexim/bench_plexim_raster}
MAKE=$(dirname "$0")/make_bench_image.sh
if [ -n "$2" ]; then
  FILES=$2
else
  FILES="$("$MAKE" 20000 "" tiled) $("$MAKE" 20000 "" striped) $("$MAKE" 20000 "" jpeg)"
fi
OUTDIR=$(mktemp -d /tmp/plexim_cmp_XXXXXX)
trap 'rm -rf "$OUTDIR"' EXIT
for FILE in $FILES; do
  cat "$FILE" > /dev/null # same page-cache state for both
  t0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$OUTDIR/vips.rss" vipsthumbnail -s 1920 -o "$OUTDIR/thumb.jpg" "$FILE" 2>/dev/null
  t1=$(date +%s.%N)
  PLEXIM_BENCH_FILE="$FILE" /usr/bin/time -f "%M" -o "$OUTDIR/ours.rss" "$BIN" \
    --benchmark_filter=BM_OpenAndFirstView --benchmark_format=csv > "$OUTDIR/ours.csv" 2>/dev/null
  ours_ms=$(grep '^"BM_OpenAndFirstView' "$OUTDIR/ours.csv" | cut -d, -f3)
  vips_ms=$(echo "($t1 - $t0) * 1000" | bc -l)
  printf 'file: %s\n' "$FILE"
  printf 'vipsthumbnail -s 1920: %.0f ms, peak RSS %s KiB\n' "$vips_ms" "$(cat "$OUTDIR/vips.rss")"
  printf 'plexim open + fit view: %.0f ms, peak RSS %s KiB (whole benchmark process)\n' "$ours_ms" "$(cat "$OUTDIR/ours.rss")"
  printf 'ratio plexim / vips: %.2f\n' "$(echo "$ours_ms / $vips_ms" | bc -l)"
done
