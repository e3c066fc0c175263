#!/bin/sh
# Rotation by 30 degrees and the free transform of bench_resample beside `vips rotate` and
# `vips affine` (both bilinear) on the same N x N RGB image, with wall time and peak memory.
#
#   bench/geometry/compare_vips.sh [BUILD_DIR] [SIZE]
set -eu
BUILD=${1:-build/release}
SIZE=${2:-10000}
BENCH="$BUILD/bench/geometry/bench_resample"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/resample-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

"$BENCH" --size="$SIZE" --ppm="$WORK/in.ppm"
vips copy "$WORK/in.ppm" "$WORK/in.v"
rm -f "$WORK/in.ppm"

run() {
    label=$1
    shift
    /usr/bin/time -f "%e s  %M KiB" -o "$WORK/time" "$@" >/dev/null
    printf '%-28s %s\n' "$label" "$(cat "$WORK/time")"
    rm -f "$WORK/out.v"
}
echo "vips $(vips --version)  (wall time, peak RSS; input in vips format, output written)"
for i in 1 2 3; do
    run "vips rotate 30" vips rotate "$WORK/in.v" "$WORK/out.v" 30
    run "vips affine (free transform)" vips affine "$WORK/in.v" "$WORK/out.v" "1.08 0.21 -0.17 0.93"
done
echo "ours (pixel store to pixel store, reduced levels included):"
"$BENCH" --size="$SIZE" --benchmark_repetitions=3 --benchmark_report_aggregates_only=false
