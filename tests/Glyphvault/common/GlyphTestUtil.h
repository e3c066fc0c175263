// Helpers shared by the symbol-library tests: BMP images, sample symbols and libraries.
#pragma once

#include "SblLib.h"

#include <QByteArray>
#include <QtEndian>

#include <memory>
#include <vector>

namespace gvtest {

// The helper neither grows the array nor checks the range, so the caller must size it to hold at
// least at + 2 bytes first.
inline void PutU16(QByteArray& a, int at, quint16 v) { qToLittleEndian<quint16>(v, a.data() + at); }
inline void PutU32(QByteArray& a, int at, quint32 v) { qToLittleEndian<quint32>(v, a.data() + at); }
inline void PutI32(QByteArray& a, int at, qint32 v) { qToLittleEndian<qint32>(v, a.data() + at); }

// A BMP file: header, colour table of `colours` entries (grey ramp, entry 1 pure red),
// and `pixelBytes` of pixels where pixel i holds (i * 7 + seed) & 0xFF.
inline QByteArray MakeBmp(int width = 32, int height = 32, int bpp = 8, int colours = 256, int pixelBytes = 1024,
                          int seed = 0) {
    // Each colour takes 4 bytes. With 256 colours this is 40 + 1024 = 1064, so the pixels start at
    // 14 + 1064 = 1078, the offset database_test.cpp cuts at.
    const int infoSize = 40 + 4 * colours;
    QByteArray a(14 + infoSize + pixelBytes, '\0');
    a[0] = 'B';
    a[1] = 'M';
    PutU32(a, 2, static_cast<quint32>(a.size()));
    PutU32(a, 10, static_cast<quint32>(14 + infoSize));
    PutU32(a, 14, 40);
    PutI32(a, 18, width);
    PutI32(a, 22, height);
    PutU16(a, 26, 1);
    PutU16(a, 28, static_cast<quint16>(bpp));
    PutU32(a, 34, static_cast<quint32>(pixelBytes));
    // A full table is written as 0, as BMP allows: 256 colours at 8 bits give 0, while 16 colours
    // at 8 bits give 16.
    PutU32(a, 46, static_cast<quint32>(colours == (1 << (bpp <= 8 ? bpp : 0)) ? 0 : colours));
    for (int i = 0; i < colours; ++i) {
        const int at = 54 + 4 * i;
        a[at] = static_cast<char>(i);
        a[at + 1] = static_cast<char>(i);
        a[at + 2] = static_cast<char>(i);
    }
    // Entries are stored blue, green, red, so only the third byte is 255. With a single colour,
    // byte 58 would already be the first pixel, hence the guard.
    if (colours > 1) {  // entry 1: red
        a[58] = 0;
        a[59] = 0;
        a[60] = static_cast<char>(255);
    }
    for (int i = 0; i < pixelBytes; ++i) a[14 + infoSize + i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return a;
}

inline std::unique_ptr<CRectangle> MakeRect(int type, CRect r, COLORREF edge = ColorRGB(0, 0, 255), int width = 1,
                                            int fill = 0, COLORREF fillColor = 0) {
    auto g = std::make_unique<CRectangle>();
    g->graph_type = type;
    g->rect = r;
    g->edge_color = edge;
    g->edge_width = width;
    g->is_fill = fill;
    g->fill_color = fillColor;
    return g;
}

// T may be any glyph class with these fields and SetPoints, so the same helper serves the
// subclasses of CPolygon.
template <class T = CPolygon>
std::unique_ptr<T> MakePoly(int type, std::vector<QPoint> pts, COLORREF edge = ColorRGB(0, 0, 255), int width = 1,
                            int fill = 0, COLORREF fillColor = 0) {
    auto g = std::make_unique<T>();
    g->graph_type = type;
    g->edge_color = edge;
    g->edge_width = width;
    g->is_fill = fill;
    g->fill_color = fillColor;
    // The box grows from the first point: (5, 9) and (2, 12) give l 2, t 9, r 5, b 12. An empty
    // list leaves it all zero.
    int l = 0, t = 0, r = 0, b = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 0 || pts[i].x() < l) l = pts[i].x();
        if (i == 0 || pts[i].x() > r) r = pts[i].x();
        if (i == 0 || pts[i].y() < t) t = pts[i].y();
        if (i == 0 || pts[i].y() > b) b = pts[i].y();
    }
    g->rect = CRect{l, t, r, b};
    // The points are moved away here, so the box has to be worked out before this call.
    g->SetPoints(std::move(pts));
    return g;
}

inline std::unique_ptr<CSummary> MakeSummary(int id, QByteArray name = "S", QPoint anchor = QPoint(100, 100)) {
    auto s = std::make_unique<CSummary>();
    s->symbol_id = id;
    s->symbol_name = std::move(name);
    s->symbol_type = "T";
    s->anchor = anchor;
    // Despite the field's name, 0 marks the glyph-based symbol and 1, set in MakeRaster, the
    // image.
    s->is_vector = 0;
    return s;
}

inline std::unique_ptr<CRaster> MakeRaster(int id, const QByteArray& bmp) {
    auto r = std::make_unique<CRaster>();
    r->symbol_id = id;
    r->symbol_name = "R";
    r->symbol_type = "img";
    r->is_vector = 1;
    r->dib.ReadFromMemory(bmp);
    return r;
}

// Each call fills a new archive, so the bytes hold this one library and can be compared with a
// saved file.
inline QByteArray Store(CSblLib& lib) {
    CSblArchive ar;
    lib.Serialize(ar);
    return ar.Data();
}

}  // namespace gvtest
