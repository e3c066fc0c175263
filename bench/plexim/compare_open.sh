#!/bin/sh
# Side by side on the same file: open + first 1920 px fit view of our model against
# vipsthumbnail -s 1920, with wall times and peak RSS, and the ratio of the times; each pair
# runs RUNS times (default 3, one after the other) and the medians are compared. The growth of
# the memory beside it: ours over what the benchmark program held before the open (its growth_MiB),
# vipsthumbnail's over its own peak on a 64 x 64 piece of the same file (its libraries and a
# 1920 px picture).
#   compare_open.sh [bench binary] [file]
# Without a file: the 20000 x 20000 tiled GeoTIFF, the same as a striped TIFF, as a JPEG, as a
# tiled TIFF with its own overviews and as a tiled DEFLATE-compressed TIFF.
set -e
BIN=${1:-build/release/bench/plexim/bench_plexim_raster}
MAKE=$(dirname "$0")/make_bench_image.sh
RUNS=${RUNS:-3}
if [ -n "$2" ]; then
  FILES=$2
else
  FILES="$("$MAKE" 20000 "" tiled) $("$MAKE" 20000 "" striped) $("$MAKE" 20000 "" jpeg) $("$MAKE" 20000 "" overviews) $("$MAKE" 20000 "" deflate)"
fi
OUTDIR=$(mktemp -d /tmp/plexim_cmp_XXXXXX)
trap 'rm -rf "$OUTDIR"' EXIT
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf 'cores: %s, load before: %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
for FILE in $FILES; do
  : > "$OUTDIR/vt"; : > "$OUTDIR/vm"; : > "$OUTDIR/ot"; : > "$OUTDIR/om"; : > "$OUTDIR/og"
  vips crop "$FILE" "$OUTDIR/small.tif" 0 0 64 64 2>/dev/null
  /usr/bin/time -f "%M" -o "$OUTDIR/vbase.rss" vipsthumbnail -s 1920 -o "$OUTDIR/small.jpg" "$OUTDIR/small.tif" 2>/dev/null
  i=0
  while [ $i -lt "$RUNS" ]; do
    cat "$FILE" > /dev/null # same page-cache state for both
    t0=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$OUTDIR/vips.rss" vipsthumbnail -s 1920 -o "$OUTDIR/thumb.jpg" "$FILE" 2>/dev/null
    t1=$(date +%s.%N)
    PLEXIM_BENCH_FILE="$FILE" /usr/bin/time -f "%M" -o "$OUTDIR/ours.rss" "$BIN" \
      --benchmark_filter=BM_OpenAndFirstView --benchmark_format=csv > "$OUTDIR/ours.csv" 2>/dev/null
    grep '^"BM_OpenAndFirstView' "$OUTDIR/ours.csv" | cut -d, -f3 >> "$OUTDIR/ot"
    awk -F, '/^name,/ { for (i = 1; i <= NF; ++i) if ($i == "\"growth_MiB\"" || $i == "growth_MiB") g = i }
             /^"BM_OpenAndFirstView/ && g { print $g * 1024 }' "$OUTDIR/ours.csv" >> "$OUTDIR/og"
    echo "($t1 - $t0) * 1000" | bc -l >> "$OUTDIR/vt"
    cat "$OUTDIR/vips.rss" >> "$OUTDIR/vm"
    cat "$OUTDIR/ours.rss" >> "$OUTDIR/om"
    i=$((i + 1))
  done
  vips_ms=$(median < "$OUTDIR/vt"); ours_ms=$(median < "$OUTDIR/ot")
  vips_kib=$(median < "$OUTDIR/vm"); ours_kib=$(median < "$OUTDIR/om")
  printf 'file: %s (medians of %s)\n' "$FILE" "$RUNS"
  printf 'vipsthumbnail -s 1920: %.0f ms, peak RSS %s KiB\n' "$vips_ms" "$vips_kib"
  printf 'plexim open + fit view: %.0f ms, peak RSS %s KiB (whole benchmark process)\n' "$ours_ms" "$ours_kib"
  printf 'ratio plexim / vips: time %.2f, peak RSS %.2f\n' "$(echo "$ours_ms / $vips_ms" | bc -l)" \
    "$(echo "$ours_kib / $vips_kib" | bc -l)"
  ours_grow=$(median < "$OUTDIR/og"); vips_grow=$(($(median < "$OUTDIR/vm") - $(cat "$OUTDIR/vbase.rss")))
  if [ -n "$ours_grow" ] && [ "$vips_grow" -gt 0 ]; then
    printf 'memory growth: plexim %.0f KiB over the program before the open, vipsthumbnail %s KiB over a 64 x 64 piece; ratio %.2f\n' \
      "$ours_grow" "$vips_grow" "$(echo "$ours_grow / $vips_grow" | bc -l)"
  fi
done
printf 'load after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
