// Symbol database access to Access .mdb files through libmdb.
#include "SblDatabase.h"

#include <mdbtools.h>

#include <cstring>
#include <vector>

namespace {

// Owns one libmdb handle. A null m_mdb means closed, which is the state after construction, after
// Close and after a failed Open; the lookups test for it.
class MdbConnection : public CSblDbConnection {
public:
    explicit MdbConnection(QByteArray path) : m_path(std::move(path)) {}
    ~MdbConnection() override { Close(); }

    bool Open(QString& error) override {
        Close();
        // Opened without the writable flag, as this class only reads.
        m_mdb = mdb_open(m_path.constData(), MDB_NOFLAGS);
        if (!m_mdb) {
            error = QStringLiteral("The database file %1 could not be opened.").arg(QString::fromUtf8(m_path));
            return false;
        }
        // Fills the handle's catalogue, which Find searches later. Without it no table could be
        // found, so a failure closes the handle again and IsOpen reports false.
        if (!mdb_read_catalog(m_mdb, MDB_TABLE)) {
            error = QStringLiteral("The database file %1 has no readable catalogue.").arg(QString::fromUtf8(m_path));
            Close();
            return false;
        }
        return true;
    }

    bool IsOpen() const override { return m_mdb != nullptr; }

    void Close() override {
        if (m_mdb) mdb_close(m_mdb);
        // Clearing the pointer makes repeated calls harmless; Open and the destructor both call
        // Close without checking first.
        m_mdb = nullptr;
    }

    // Answers 1 for present, 0 for absent and -1 with an error when closed. Find copes with a
    // closed handle, so it may run before that test.
    int TableExist(const QByteArray& name, QString& error) override {
        MdbCatalogEntry* entry = Find(name);
        if (!m_mdb) {
            error = QStringLiteral("not connected");
            return -1;
        }
        return entry ? 1 : 0;
    }

    bool ReadTable(const QByteArray& name, CSblDbTable& out, QString& error) override {
        // Emptied first, so a failed read leaves no rows from an earlier table behind.
        out = CSblDbTable();
        MdbCatalogEntry* entry = Find(name);
        if (!entry) {
            error = QStringLiteral("Table %1 not found.").arg(QString::fromUtf8(name));
            return false;
        }
        MdbTableDef* table = mdb_read_table(entry);
        if (!table) {
            error = QStringLiteral("Table %1 could not be read.").arg(QString::fromUtf8(name));
            return false;
        }
        // The upper bound also limits memory, since each column gets its own buffer of
        // MDB_BIND_SIZE + 16 bytes below. From here on the table definition must be freed on every
        // way out.
        if (!mdb_read_columns(table) || table->num_cols == 0 || table->num_cols > 4096) {
            mdb_free_tabledef(table);
            error = QStringLiteral("The columns of table %1 could not be read.").arg(QString::fromUtf8(name));
            return false;
        }
        const unsigned ncols = table->num_cols;
        // libmdb keeps the raw addresses of these buffers and lengths and writes to them on each
        // fetch, so neither vector may be resized while rows are being read.
        std::vector<std::vector<char>> values(ncols, std::vector<char>(MDB_BIND_SIZE + 16, 0));
        std::vector<int> lens(ncols, 0);
        for (unsigned c = 0; c < ncols; ++c) {
            MdbColumn* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            out.columns.emplace_back(col->name);
            // Bound columns are numbered from 1, the vectors from 0.
            mdb_bind_column(table, static_cast<int>(c + 1), values[c].data(), &lens[c]);
        }
        mdb_rewind_table(table);
        while (mdb_fetch_row(table)) {
            std::vector<CSblDbValue> row(ncols);
            for (unsigned c = 0; c < ncols; ++c) {
                MdbColumn* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
                CSblDbValue& v = row[c];
                // Keeps the length within the bound buffer. A length of 0 leaves the
                // default-constructed value in the row, whatever the column type.
                const int len = lens[c] < 0 ? 0 : (lens[c] > MDB_BIND_SIZE ? MDB_BIND_SIZE : lens[c]);
                switch (col->col_type) {
                case MDB_OLE: {
                    if (len == 0) break;
                    size_t size = 0;
                    // The bound buffer does not hold the whole object, so it is fetched separately
                    // while its row is still current. The returned memory belongs to the caller
                    // and is released with g_free; if the read fails, the value is a Blob without
                    // bytes.
                    void* data = mdb_ole_read_full(m_mdb, col, &size);
                    v.kind = CSblDbValue::Blob;
                    if (data) {
                        v.bytes = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
                        g_free(data);
                    }
                    break;
                }
                case MDB_BINARY:
                    if (len == 0) break;
                    v.kind = CSblDbValue::Blob;
                    v.bytes = QByteArray(values[c].data(), len);
                    break;
                case MDB_BOOL: case MDB_BYTE: case MDB_INT: case MDB_LONGINT: case MDB_MONEY:
                case MDB_FLOAT: case MDB_DOUBLE: case MDB_NUMERIC: {
                    if (len == 0) break;
                    // Numbers arrive as text and are tried as integer, then real, then kept as
                    // text. "12" becomes Int 12 and "3.50" becomes Real 3.5, so one column can
                    // yield different kinds from row to row.
                    const QByteArray t = QByteArray(values[c].data(), len).trimmed();
                    bool ok = false;
                    const long long i = t.toLongLong(&ok);
                    if (ok) {
                        v.kind = CSblDbValue::Int;
                        v.i = i;
                    } else {
                        const double d = t.toDouble(&ok);
                        if (ok) {
                            v.kind = CSblDbValue::Real;
                            v.d = d;
                        } else {
                            v.kind = CSblDbValue::Text;
                            v.bytes = t;
                        }
                    }
                    break;
                }
                default:
                    if (len == 0) break;
                    v.kind = CSblDbValue::Text;
                    // Text ends at the first zero byte or at len, whichever comes first.
                    v.bytes = QByteArray(values[c].data(), static_cast<qsizetype>(strnlen(values[c].data(), len)));
                    break;
                }
            }
            out.rows.push_back(std::move(row));
        }
        // The rows hold their own copies of the bytes, so they outlive the table definition.
        mdb_free_tabledef(table);
        return true;
    }

private:
    // Compares names without regard to case and skips entries that are not tables. The entry
    // belongs to the catalogue of the open handle, so it must not be freed or kept beyond Close.
    MdbCatalogEntry* Find(const QByteArray& name) const {
        if (!m_mdb || !m_mdb->catalog) return nullptr;
        for (guint i = 0; i < m_mdb->catalog->len; ++i) {
            MdbCatalogEntry* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_mdb->catalog, i));
            if (e && e->object_type == MDB_TABLE && name.compare(e->object_name, Qt::CaseInsensitive) == 0) return e;
        }
        return nullptr;
    }

    QByteArray m_path;
    MdbHandle* m_mdb = nullptr;
};

}  // namespace

// Only stores the path; the file is not touched until the caller calls Open.
std::unique_ptr<CSblDbConnection> SblMakeMdbConnection(const QByteArray& path) {
    return std::make_unique<MdbConnection>(path);
}
