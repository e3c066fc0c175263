// Fuzz target: the symbol-database loader through a fake connection. The input describes the
// tables the connection holds (which exist, their columns, named from the loader's own names
// or anything, and rows of values of every kind: NULL, integers, reals, text and binary data of
// any length), for a point-symbol or a line-symbol database. The load either replaces the
// library's symbols as a whole or keeps them; nothing may crash, leak or hang.
#include "SblDatabase.h"
#include "SblLib.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t U8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint64_t Bytes(int k) {
        uint64_t v = 0;
        for (int i = 0; i < k; ++i) v |= uint64_t(U8()) << (8 * i);
        return v;
    }
    QByteArray Data(size_t len) {
        len = std::min(len, n);
        QByteArray b(reinterpret_cast<const char*>(p), qsizetype(len));
        p += len;
        n -= len;
        return b;
    }
};

const char* const kColumns[] = {"symbol_id", "symbol_name", "symbol_type", "is_vector", "archor_x", "graph_order",
                                "graph_num", "graph_type", "polygon", "image", "edge_color", "edge_type",
                                "edge_width", "fill_color", "fill_type", "is_fill", "lefttop_x", "lefttop_y",
                                "rightbottom_x", "rightbottom_y", "SYMBOL_ID", "other"};

CSblDbValue Value(Reader& r) {
    CSblDbValue v;
    switch (r.U8() % 6) {
    case 0: break; // NULL
    case 1:
        v.kind = CSblDbValue::Int;
        v.i = static_cast<long long>(r.Bytes(1)) - 16; // small keys, so rows of tables meet
        break;
    case 2:
        v.kind = CSblDbValue::Int;
        v.i = static_cast<long long>(r.Bytes(8));
        break;
    case 3: {
        v.kind = CSblDbValue::Real;
        const uint64_t bits = r.Bytes(8);
        std::memcpy(&v.d, &bits, 8);
        break;
    }
    case 4:
        v.kind = CSblDbValue::Text;
        v.bytes = r.Data(r.U8() % 24);
        break;
    default:
        v.kind = CSblDbValue::Blob;
        v.bytes = r.Data(size_t(r.Bytes(2)) % 8192);
        break;
    }
    return v;
}

class FakeConnection : public CSblDbConnection {
public:
    bool opens = true;
    bool open = false;
    std::map<QByteArray, CSblDbTable> tables;
    std::map<QByteArray, bool> failing; // tables whose read fails

    bool Open(QString& error) override {
        if (!opens) error = QStringLiteral("refused");
        open = opens;
        return opens;
    }
    bool IsOpen() const override { return open; }
    void Close() override { open = false; }
    int TableExist(const QByteArray& name, QString&) override { return tables.count(name) ? 1 : 0; }
    bool ReadTable(const QByteArray& name, CSblDbTable& out, QString& error) override {
        auto it = tables.find(name);
        if (it == tables.end() || failing[name]) {
            error = QStringLiteral("cannot read");
            return false;
        }
        out = it->second;
        return true;
    }
};

class Lib : public CSblLib {
public:
    using CSblLib::OpenDatabase;
    using CSblLib::SetDBType;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        CSblLib::SetMessageHandler([](const QString&) {});
        return true;
    }();
    (void)quiet;
    Reader r{data, size};
    const int kind = r.U8() & 1;
    static const char* const kPoint[] = {"symbol_table", "type_table", "grid_table", "vector_table", "poly_table"};
    static const char* const kLine[] = {"line_table", "linetype_table", "linegrid_table", "linevector_table",
                                        "linepoly_table"};
    auto conn = std::make_unique<FakeConnection>();
    const uint8_t flags = r.U8();
    conn->opens = flags != 0xFF;
    for (int t = 0; t < 5; ++t) {
        const uint8_t present = r.U8();
        if (!(present & 1)) continue;
        const QByteArray name = (kind ? kLine : kPoint)[t];
        conn->failing[name] = present == 0xFF;
        CSblDbTable& table = conn->tables[name];
        const int columns = r.U8() % 14;
        for (int c = 0; c < columns; ++c)
            table.columns.push_back(kColumns[r.U8() % (sizeof(kColumns) / sizeof(kColumns[0]))]);
        const int rows = r.U8() % 40;
        for (int k = 0; k < rows && r.n; ++k) {
            std::vector<CSblDbValue> row;
            for (int c = 0; c < columns; ++c) row.push_back(Value(r));
            table.rows.push_back(std::move(row));
        }
    }
    Lib lib;
    lib.SetDBType(kind);
    const int ok = lib.OpenDatabase(std::move(conn), QString());
    if (ok != 0 && ok != 1) __builtin_trap();
    // Whatever was loaded can be archived.
    CSblArchive out;
    lib.Serialize(out);
    return 0;
}
