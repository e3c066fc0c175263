// Speed of the symbol library: loading an archive, drawing point symbols, drawing a line
// symbol along a long polyline.
#include "SblLib.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Builds a symbol of three glyphs that the library can take over whole, since each glyph is moved
// into the list. The line's box runs from (0, 60) to (200, 60), so its height is 0 and
// CRect::IsEmpty() is true for it, although it stands for something to draw.
std::unique_ptr<CSummary> Symbol(int id) {
    auto s = std::make_unique<CSummary>();
    s->symbol_id = id;
    s->symbol_name = "symbol";
    auto line = std::make_unique<CRectangle>();
    line->graph_type = 1;
    line->rect = CRect{0, 60, 200, 60};
    line->edge_width = 1;
    s->glyphs.push_back(std::move(line));
    auto poly = std::make_unique<CPolygon>();
    poly->graph_type = 6;
    poly->is_fill = 1;
    poly->fill_color = ColorRGB(255, 0, 0);
    poly->edge_width = 1;
    poly->SetPoints({{0, 100}, {60, 140}, {120, 100}, {60, 60}});
    s->glyphs.push_back(std::move(poly));
    auto ellipse = std::make_unique<CRectangle>();
    ellipse->graph_type = 5;
    ellipse->rect = CRect{140, 80, 180, 120};
    ellipse->edge_width = 1;
    s->glyphs.push_back(std::move(ellipse));
    return s;
}

// The archive is written once, outside the timed loop. Each timed pass then makes an empty
// library, fills it from the bytes through the same Serialize and destroys it, so freeing the
// symbols counts too.
void BM_LoadArchive(benchmark::State& state) {
    CSblLib lib;
    for (int i = 0; i < state.range(0); ++i) lib.AddSymbol(Symbol(i));
    CSblArchive out;
    lib.Serialize(out);
    const QByteArray bytes = out.Data();
    for (auto _ : state) {
        CSblLib back;
        CSblArchive ar(bytes);
        back.Serialize(ar);
        benchmark::DoNotOptimize(back.GetSblCount());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_LoadArchive)->Arg(1000);

void BM_DrawPointSymbols(benchmark::State& state) {
    CSblLib lib;
    lib.AddSymbol(Symbol(0));
    QImage img(512, 512, QImage::Format_RGB32);
    QPainter p(&img);
    // The steps 37 and 53 scatter the symbols within 0 to 479 on both axes without a repeat in
    // 100: i = 13 gives (1, 209).
    for (auto _ : state)
        for (int i = 0; i < 100; ++i) lib.DrawSbl(0, &p, QPoint((i * 37) % 480, (i * 53) % 480), 0.2);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DrawPointSymbols);

void BM_DrawLineSymbol(benchmark::State& state) {
    CSblLib lib;
    lib.AddSymbol(Symbol(0));
    std::vector<QPoint> pts;
    for (int i = 0; i < state.range(0); ++i)
        pts.emplace_back(20 + i * 2000 / static_cast<int>(state.range(0)), 500 + static_cast<int>(300 * std::sin(i * 0.05)));
    QImage img(2100, 1000, QImage::Format_RGB32);
    QPainter p(&img);
    for (auto _ : state) lib.DrawSblLine(0, &p, pts.data(), static_cast<int>(pts.size()), 2.0f, 2.0f);
    // An item is one vertex of the polyline, not one drawn symbol.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawLineSymbol)->Arg(100)->Arg(1000);

}  // namespace
