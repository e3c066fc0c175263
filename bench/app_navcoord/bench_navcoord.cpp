// Longitude and latitude of the pixel under the cursor on a WGS 84 / UTM 18N canvas, as the
// coordinate page computes them at every mouse move:
//   BM_LonLatKept     the page's converter: the PROJ transformation built once and reused;
//   BM_LonLatRebuilt  a new converter per point (the transformation built for every move);
//   BM_PageShowPoint  the whole page step: conversion and both degree-minute-second texts.
#include "navigation/CoordInfo.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

GEODataStructure Utm() {
    GEODataStructure geo;
    geo.m_nProjType = 1;
    geo.m_dPixelWidth = 300.0;
    geo.m_dPixelHeight = 300.0;
    geo.m_dULX = 101985.0;
    geo.m_dULY = 2826915.0;
    std::strncpy(geo.m_szCrs, "EPSG:32618", sizeof geo.m_szCrs - 1);
    return geo;
}

void BM_LonLatKept(benchmark::State& state) {
    const GEODataStructure geo = Utm();
    CLonLatConverter conv;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(conv.PixelToLonLat(geo, i % 791, i % 718));
        ++i;
    }
}
BENCHMARK(BM_LonLatKept);

void BM_LonLatRebuilt(benchmark::State& state) {
    const GEODataStructure geo = Utm();
    int i = 0;
    for (auto _ : state) {
        CLonLatConverter conv;
        benchmark::DoNotOptimize(conv.PixelToLonLat(geo, i % 791, i % 718));
        ++i;
    }
}
BENCHMARK(BM_LonLatRebuilt)->Unit(benchmark::kMillisecond);

void BM_PageShowPoint(benchmark::State& state) {
    const GEODataStructure geo = Utm();
    CCoordInfo info;
    info.SetGeo(&geo);
    info.SetType(CCoordInfo::LonLat);
    int i = 0;
    for (auto _ : state) {
        info.ShowPoint(&geo, i % 791, i % 718);
        benchmark::DoNotOptimize(info.XText());
        ++i;
    }
}
BENCHMARK(BM_PageShowPoint);

} // namespace

BENCHMARK_MAIN();
