// Loading a symbol library from a database: the tables of point symbols or of line symbols,
// read whole and turned into symbols and glyphs.
#include "SblLib.h"

#include "SblDatabase.h"

#include <QtEndian>

#include <algorithm>
#include <new>
#include <unordered_map>

// Has to run before CheckTable and ReadSbl, which take their table names from these members. Kind
// 0 selects the point-symbol tables and any other value the line tables. The names stay in force
// until the next call, even when the load that set them fails.
void CSblLib::SetDBType(SBLDBTYPE kind) {
    if (kind == 0) {
        m_strSymbolTable = "symbol_table";
        m_strTypeTable = "type_table";
        m_strGridTable = "grid_table";
        m_strVectorTable = "vector_table";
        m_strPolyTable = "poly_table";
    } else {
        m_strSymbolTable = "line_table";
        m_strTypeTable = "linetype_table";
        m_strGridTable = "linegrid_table";
        m_strVectorTable = "linevector_table";
        m_strPolyTable = "linepoly_table";
    }
}

// A null path becomes an empty one, has no extension and is refused. The refusal comes before
// OpenDatabase, so an open connection and the loaded symbols are left alone; only the table names
// have changed by then.
int CSblLib::OpenSblMdbFile(const char* path, SBLDBTYPE kind) {
    SetDBType(kind);
    const QByteArray p = path ? QByteArray(path) : QByteArray();
    const int dot = p.lastIndexOf('.');
    const QByteArray ext = dot >= 0 ? p.mid(dot + 1) : QByteArray();
    if (ext != "mdb") {
        ShowMessage(MsgOnlyAccess());
        return 0;
    }
    return OpenDatabase(SblMakeMdbConnection(p), QString::fromUtf8(p));
}

// A null connection string is passed on as an empty one, and the connection's own Open decides
// what becomes of it.
int CSblLib::OpenSblODBC(const char* connection, SBLDBTYPE kind) {
    SetDBType(kind);
    const QByteArray c = connection ? QByteArray(connection) : QByteArray();
    return OpenDatabase(SblMakeOdbcConnection(c), QString());
}

// Takes over the connection and keeps it in m_pConnection after success and failure alike. The
// steps are open, check the tables, read, swap; whichever step fails has shown its message by the
// time 0 is returned.
int CSblLib::OpenDatabase(std::unique_ptr<CSblDbConnection> connection, const QString&) {
    try {
        // The old connection is closed before the new one is tried, so a failed open leaves the
        // library not connected although its symbols remain. After an archive load there may be no
        // connection to close, and the flag then keeps its value.
        if (m_pConnection && m_pConnection->IsOpen()) {
            m_pConnection->Close();
            m_bConnected = 0;
        }
        m_pConnection = std::move(connection);
        QString error;
        if (!m_pConnection->Open(error)) {
            ShowMessage(error);
            return 0;
        }
        if (!CheckTable()) return 0;
        // Symbols are read into a separate set and replace the library's only when the whole
        // read succeeded: a failed read keeps the symbols in use, and the library counts as
        // connected only if it did before (an earlier connection closed above makes it not).
        std::map<int, std::unique_ptr<CSymbl>> loaded;
        if (!ReadSbl(loaded))
            return 0;
        // The previous symbols move into the local map and are destroyed on return, so pointers
        // obtained from FindSymbol end here.
        m_symbols.swap(loaded);
        m_bConnected = 1;
        return 1;
    } catch (...) {
        // Whatever is thrown while opening or reading, running out of memory included, arrives
        // here before the swap has happened. Callers therefore see a 0 and never an exception from
        // these steps.
        ShowMessage(MsgUnknownError());
        return 0;
    }
}

// An error is shown and then reported as 0, the same as a missing table. CheckTable will therefore
// follow the driver's message with its own about the missing table.
int CSblLib::TableExist(const QByteArray& name) {
    if (!m_pConnection) return 0;
    QString error;
    const int r = m_pConnection->TableExist(name, error);
    if (r < 0) {
        ShowMessage(error);
        return 0;
    }
    return r;
}

int CSblLib::CheckTable() {
    // Stops at the first table that is not found. The type table is not in the list because
    // ReadSbl takes nothing from it, so a database without it still loads.
    for (const QByteArray* t : {&m_strSymbolTable, &m_strGridTable, &m_strVectorTable, &m_strPolyTable}) {
        if (!TableExist(*t)) {
            ShowMessage(MsgTableMissing(*t));
            return 0;
        }
    }
    return 1;
}

namespace {

// Reads the named columns of a table; a missing column is an error.
struct Columns {
    // Entry k is the table column of the k-th name passed to Find, wherever the table keeps it.
    // ReadSbl uses fixed numbers such as gc.index[12] for graph_order, so changing the order of
    // the names means changing those numbers too.
    std::vector<int> index;
    // Ends at the first missing name with the list only partly filled, so index may be used only
    // after a true result. Further columns in the table do no harm.
    bool Find(const CSblDbTable& t, std::initializer_list<const char*> names, const QByteArray& table,
              QString& error) {
        index.clear();
        for (const char* n : names) {
            const int c = t.Column(n);
            if (c < 0) {
                error = QStringLiteral("Column %1 is missing from table %2.")
                            .arg(QString::fromLatin1(n), QString::fromUtf8(table));
                return false;
            }
            index.push_back(c);
        }
        return true;
    }
};

QString BadNumber(const QByteArray& table, const QByteArray& column) {
    return QStringLiteral("Table %1 holds a value in column %2 that is not a 32-bit whole number.")
        .arg(QString::fromUtf8(table), QString::fromUtf8(column));
}

// Rows of a table grouped by the whole-number key in one column; rows without such a key
// match no symbol and are left out.
std::unordered_map<int, std::vector<std::size_t>> GroupBy(const CSblDbTable& t, int column) {
    // Row numbers are added in ascending order, so each group keeps the order of the table; keys
    // 5, 7, 5 give 5 -> {0, 2} and 7 -> {1}. ReadSbl relies on this when it takes the first image
    // row and when it sorts glyphs.
    std::unordered_map<int, std::vector<std::size_t>> groups;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const CSblDbValue& v = t.rows[r][static_cast<std::size_t>(column)];
        int key = 0;
        // NULL is tested separately because ToInt32 turns it into 0, which would attach the row to
        // symbol 0.
        if (v.kind == CSblDbValue::Null || !v.ToInt32(key)) continue;
        groups[key].push_back(r);
    }
    return groups;
}

}  // namespace

// Builds one CRaster or CSummary per row of the symbol table. The other tables are read whole, at
// most once each and only when a symbol needs them, then joined through row groups keyed by
// symbol_id instead of a search per symbol. On 0 the map may hold part of the symbols, so the
// caller must discard it; a message has been shown by then.
int CSblLib::ReadSbl(std::map<int, std::unique_ptr<CSymbl>>& out) {
    QString error;
    CSblDbTable symbols;
    Columns sc;
    // Find runs only if the table was read, and either step leaves its reason in error. The names
    // are compared with those in the database, so "archor_x" has to keep this spelling.
    if (!m_pConnection->ReadTable(m_strSymbolTable, symbols, error) ||
        !sc.Find(symbols, {"symbol_id", "symbol_name", "symbol_type", "is_vector", "archor_x"}, m_strSymbolTable,
                 error)) {
        ShowMessage(error);
        return 0;
    }

    // Image rows: read when the first raster symbol needs them. A table that cannot be read, or
    // lacks its columns, ends the load and drops the symbol that asked for it.
    bool imagesRead = false, imagesUsable = false;
    CSblDbTable images;
    int imageColumn = -1;
    std::unordered_map<int, std::vector<std::size_t>> imageRows;

    // Glyph rows: read when the first vector symbol needs them; an error ends the load.
    bool glyphsRead = false;
    CSblDbTable glyphTable;
    Columns gc;
    std::unordered_map<int, std::vector<std::size_t>> glyphRows;

    // Point-list rows: read when the first point glyph needs them. A table that cannot be
    // read leaves the glyphs without points.
    bool polysRead = false, polysUsable = false;
    CSblDbTable polys;
    Columns pc;
    std::unordered_map<int, std::vector<std::size_t>> polyRows;

    for (const auto& row : symbols.rows) {
        int id = 0, kind = 0, anchor = 0;
        // The argument is a position in the name list given to sc.Find: 0 is symbol_id and 4 is
        // archor_x. Rows must be as wide as the table's column list, since the index is not
        // checked.
        const auto value = [&](int i) -> const CSblDbValue& { return row[static_cast<std::size_t>(sc.index[i])]; };
        // A NULL counts as 0 in these three columns; text that is no number, or a value out of
        // range, ends the whole load.
        if (!value(0).ToInt32(id)) { ShowMessage(BadNumber(m_strSymbolTable, "symbol_id")); return 0; }
        if (!value(3).ToInt32(kind)) { ShowMessage(BadNumber(m_strSymbolTable, "is_vector")); return 0; }
        if (!value(4).ToInt32(anchor)) { ShowMessage(BadNumber(m_strSymbolTable, "archor_x")); return 0; }
        const QByteArray name = value(1).kind == CSblDbValue::Null ? QByteArray() : value(1).bytes;
        const QByteArray type = value(2).kind == CSblDbValue::Null ? QByteArray() : value(2).bytes;

        // Only the value 1 makes a raster symbol. Every other number falls through to the vector
        // branch and is stored unchanged in is_vector.
        if (kind == 1) {
            auto raster = std::make_unique<CRaster>();
            raster->symbol_id = id;
            raster->symbol_name = name;
            raster->symbol_type = type;
            raster->is_vector = kind;
            // One column serves both coordinates: a value of 160 gives the anchor (160, 160).
            raster->anchor = QPoint(anchor, anchor);
            if (!imagesRead) {
                imagesRead = true;
                QString err;
                if (!m_pConnection->ReadTable(m_strGridTable, images, err)) {
                    ShowMessage(err);
                    return 0;
                }
                const int idc = images.Column("symbol_id");
                imageColumn = images.Column("image");
                if (idc < 0 || imageColumn < 0) {
                    ShowMessage(QStringLiteral("Table %1 lacks the column symbol_id or image.")
                                    .arg(QString::fromUtf8(m_strGridTable)));
                    return 0;
                }
                imagesUsable = true;
                imageRows = GroupBy(images, idc);
            }
            if (imagesUsable) {
                auto it = imageRows.find(id);
                // A raster without an image row, or whose image value is not binary, is still
                // added, just with no picture read into it.
                if (it != imageRows.end()) {
                    // If several image rows carry this id, the first one in the table is used.
                    const CSblDbValue& img = images.rows[it->second.front()][static_cast<std::size_t>(imageColumn)];
                    if (img.kind == CSblDbValue::Blob) raster->dib.ReadFromMemory(img.bytes);
                }
            }
            // A later row with the same symbol_id replaces the earlier symbol; the same holds for
            // vector symbols.
            out[id] = std::move(raster);
            continue;
        }

        auto summary = std::make_unique<CSummary>();
        summary->symbol_id = id;
        summary->symbol_name = name;
        summary->symbol_type = type;
        summary->is_vector = kind;
        summary->anchor = QPoint(anchor, anchor);
        if (!glyphsRead) {
            glyphsRead = true;
            if (!m_pConnection->ReadTable(m_strVectorTable, glyphTable, error) ||
                !gc.Find(glyphTable,
                         {"symbol_id", "graph_type", "is_fill", "edge_width", "edge_type", "fill_type", "edge_color",
                          "fill_color", "lefttop_x", "lefttop_y", "rightbottom_x", "rightbottom_y", "graph_order"},
                         m_strVectorTable, error)) {
                ShowMessage(error);
                return 0;
            }
            glyphRows = GroupBy(glyphTable, gc.index[0]);
        }
        // Must list the names in the same order as the gc.Find call above, because entry c names
        // the column of f[c] in error messages.
        static const char* const kGlyphColumns[] = {"symbol_id",  "graph_type", "is_fill",      "edge_width",
                                                    "edge_type",  "fill_type",  "edge_color",   "fill_color",
                                                    "lefttop_x",  "lefttop_y",  "rightbottom_x", "rightbottom_y",
                                                    "graph_order"};
        auto git = glyphRows.find(id);
        // A vector symbol without glyph rows is kept with an empty glyph list.
        if (git != glyphRows.end()) {
            // The glyphs are drawn in "graph_order" order; rows with equal order keep the
            // order of the table.
            struct Entry {
                int order;
                std::size_t row;
            };
            std::vector<Entry> entries;
            for (std::size_t r : git->second) {
                int order = 0;
                if (!glyphTable.rows[r][static_cast<std::size_t>(gc.index[12])].ToInt32(order)) {
                    ShowMessage(BadNumber(m_strVectorTable, "graph_order"));
                    return 0;
                }
                entries.push_back({order, r});
            }
            // The sort has to be stable to keep equal orders in table order: rows 0, 1, 2 with
            // orders 2, 1, 2 come out as 1, 0, 2.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.order < b.order; });
            for (const Entry& e : entries) {
                const auto& grow = glyphTable.rows[e.row];
                // Slot c holds the value of kGlyphColumns[c]. Slot 0 stays 0, as the symbol's id
                // is already known from the group. The numbers are converted before the type is
                // looked at, so a bad one ends the load even in a row whose type would be skipped.
                int f[13] = {};
                for (int c = 1; c < 13; ++c) {
                    if (!grow[static_cast<std::size_t>(gc.index[c])].ToInt32(f[c])) {
                        ShowMessage(BadNumber(m_strVectorTable, kGlyphColumns[c]));
                        return 0;
                    }
                }
                const int type = f[1];
                std::unique_ptr<CGlyph> glyph;
                switch (type) {
                case 1: case 2: case 5: glyph = std::make_unique<CRectangle>(); break;
                case 6: case 7: glyph = std::make_unique<CPolygon>(); break;
                case 8: glyph = std::make_unique<CCurve>(); break;
                case 9: glyph = std::make_unique<CBezier>(); break;
                // This continue belongs to the loop over the entries, so a row of type 3, 4 or 10,
                // say, is passed over without a message and the next glyph follows.
                default: continue;  // no glyph of this type
                }
                glyph->graph_type = type;
                glyph->is_fill = f[2];
                glyph->edge_width = f[3];
                glyph->edge_type = f[4];
                glyph->fill_type = f[5];
                glyph->edge_color = static_cast<COLORREF>(f[6]);
                glyph->fill_color = static_cast<COLORREF>(f[7]);
                // The corners are taken as stored, without sorting them, since a line glyph keeps
                // its two end points here.
                glyph->rect = CRect{f[8], f[9], f[10], f[11]};
                if (type >= 6) {
                    // The cast holds because types 6 to 9 create CPolygon, CCurve or CBezier,
                    // which must all derive from CPolygon. A new type numbered above 5 with
                    // another base would need its own branch.
                    auto* poly = static_cast<CPolygon*>(glyph.get());
                    // The flag is set before the attempt, so a failing table is reported once and
                    // not tried again for each further glyph. Unlike the image and glyph tables,
                    // this one does not end the load.
                    if (!polysRead) {
                        polysRead = true;
                        QString err;
                        if (m_pConnection->ReadTable(m_strPolyTable, polys, err) &&
                            pc.Find(polys, {"symbol_id", "graph_order", "graph_num", "polygon"}, m_strPolyTable, err)) {
                            polysUsable = true;
                            polyRows = GroupBy(polys, pc.index[0]);
                        } else {
                            ShowMessage(err);
                        }
                    }
                    if (polysUsable) {
                        auto pit = polyRows.find(id);
                        if (pit != polyRows.end()) {
                            for (std::size_t r : pit->second) {
                                int order = 0;
                                // The point row belongs to the glyph when both symbol_id and
                                // graph_order agree. A row whose order is not a number is passed
                                // over, whereas a bad graph_num in a matching row ends the load.
                                if (!polys.rows[r][static_cast<std::size_t>(pc.index[1])].ToInt32(order) ||
                                    order != f[12])
                                    continue;
                                int num = 0;
                                if (!polys.rows[r][static_cast<std::size_t>(pc.index[2])].ToInt32(num)) {
                                    ShowMessage(BadNumber(m_strPolyTable, "graph_num"));
                                    return 0;
                                }
                                const CSblDbValue& blob = polys.rows[r][static_cast<std::size_t>(pc.index[3])];
                                std::vector<QPoint> pts;
                                // The count is tested before it is cast: a negative one would turn
                                // into a huge unsigned number and let the length of the data alone
                                // decide.
                                if (blob.kind == CSblDbValue::Blob && num > 0) {
                                    // A point takes 8 bytes, x and then y, each a little-endian
                                    // 32-bit integer. The smallest of the stated count, the pairs
                                    // present and 65535 is used: a count of 5 with 36 bytes gives
                                    // 4 pairs, and the last 4 bytes are ignored.
                                    const std::size_t pairs = static_cast<std::size_t>(blob.bytes.size()) / 8;
                                    const std::size_t take =
                                        std::min<std::size_t>({static_cast<std::size_t>(num), pairs, 0xFFFF});
                                    pts.reserve(take);
                                    const char* d = blob.bytes.constData();
                                    for (std::size_t i = 0; i < take; ++i)
                                        pts.emplace_back(qFromLittleEndian<std::int32_t>(d + 8 * i),
                                                         qFromLittleEndian<std::int32_t>(d + 8 * i + 4));
                                }
                                // A matching row without usable data still sets an empty list, and
                                // the search ends with it. Glyphs of one symbol that share a
                                // graph_order therefore get their points from the same first
                                // matching row.
                                poly->SetPoints(std::move(pts));
                                break;
                            }
                        }
                    }
                }
                summary->glyphs.push_back(std::move(glyph));
            }
        }
        out[id] = std::move(summary);
    }
    return 1;
}
