// Symbol database access through unixODBC.
#include "SblDatabase.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace {

// Joins up to eight diagnostic records of a handle, one per line; ODBC numbers them from 1, and
// the first number without a record ends the loop. Call it right after the failed call, since the
// next ODBC call on that handle clears the records. The fallback text keeps the result from being
// empty.
QString Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    QString text;
    for (SQLSMALLINT rec = 1; rec <= 8; ++rec) {
        SQLCHAR state[8] = {};
        SQLINTEGER native = 0;
        SQLCHAR msg[1024] = {};
        SQLSMALLINT len = 0;
        // A message longer than the buffer is cut and reported as SQL_SUCCESS_WITH_INFO, which
        // still passes the test below.
        const SQLRETURN r = SQLGetDiagRec(type, handle, rec, state, &native, msg, sizeof msg, &len);
        if (!SQL_SUCCEEDED(r)) break;
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += QString::fromUtf8(reinterpret_cast<const char*>(msg));
    }
    if (text.isEmpty()) text = QStringLiteral("ODBC error");
    return text;
}

// Owns one statement handle and closes its cursor before freeing it. Copying is off because two
// owners would free the same handle twice. It must go out of scope before the connection is
// closed.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) {
        // After a failed allocation h() is null; callers test for that and read the reason from
        // the connection handle, as there is no statement to ask.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_h))) m_h = SQL_NULL_HSTMT;
    }
    ~Statement() {
        if (m_h != SQL_NULL_HSTMT) {
            SQLFreeStmt(m_h, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, m_h);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT h() const { return m_h; }

private:
    SQLHSTMT m_h = SQL_NULL_HSTMT;
};

// Reads one column of the current row as text or binary data, in chunks.
bool GetBytes(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT ctype, CSblDbValue& v, QString& error) {
    char buf[16384];
    // ODBC ends each text chunk with a zero byte, so a full buffer holds 16383 bytes of text but
    // 16384 of binary data.
    const SQLLEN term = ctype == SQL_C_CHAR ? 1 : 0;
    QByteArray all;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN r = SQLGetData(st, col, ctype, buf, sizeof buf, &ind);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) {
            error = Diagnostics(SQL_HANDLE_STMT, st);
            return false;
        }
        // A null column sets only the kind; v.bytes is left as it was.
        if (ind == SQL_NULL_DATA) {
            v.kind = CSblDbValue::Null;
            return true;
        }
        SQLLEN got;
        // ind is the length still unread before this call, not the amount copied. For 20000 bytes
        // of text the first call reports 20000 and 16383 are taken; the second reports 3617 with
        // SQL_SUCCESS and all of them are taken.
        if (r == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof buf) - term))
            got = static_cast<SQLLEN>(sizeof buf) - term;
        else
            got = ind;
        // These two limits keep the append inside buf whatever length the driver reports.
        if (got < 0) got = 0;
        if (got > static_cast<SQLLEN>(sizeof buf)) got = sizeof buf;
        all.append(buf, static_cast<qsizetype>(got));
        // SQL_SUCCESS marks the last chunk; SQL_SUCCESS_WITH_INFO goes round again for the rest.
        if (r == SQL_SUCCESS) break;
    }
    v.kind = ctype == SQL_C_CHAR ? CSblDbValue::Text : CSblDbValue::Blob;
    v.bytes = std::move(all);
    return true;
}

// Holds the environment and connection handles. m_open is true only from a successful Open until
// Close, and both table methods refuse to work without it.
class OdbcConnection : public CSblDbConnection {
public:
    explicit OdbcConnection(QByteArray conn) : m_conn(std::move(conn)) {}
    ~OdbcConnection() override { Close(); }

    bool Open(QString& error) override {
        // Opening again first drops the earlier connection, so its handles are not overwritten and
        // lost.
        Close();
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
            m_env = SQL_NULL_HENV;
            error = QStringLiteral("ODBC environment could not be created");
            return false;
        }
        // ODBC wants the version declared before a connection handle is allocated from the
        // environment.
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
            m_dbc = SQL_NULL_HDBC;
            // The text must be fetched before Close frees the handle it comes from.
            error = Diagnostics(SQL_HANDLE_ENV, m_env);
            Close();
            return false;
        }
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        // The length argument is a signed 16-bit number, hence the cap at 32767. With
        // SQL_DRIVER_NOPROMPT an incomplete connection string fails instead of opening a dialog.
        const SQLRETURN r = SQLDriverConnect(m_dbc, nullptr,
                                             reinterpret_cast<SQLCHAR*>(const_cast<char*>(m_conn.constData())),
                                             static_cast<SQLSMALLINT>(m_conn.size() > 32767 ? 32767 : m_conn.size()),
                                             out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(r)) {
            error = Diagnostics(SQL_HANDLE_DBC, m_dbc);
            Close();
            return false;
        }
        m_open = true;
        return true;
    }

    bool IsOpen() const override { return m_open; }

    // Works from any stage of Open and may be called repeatedly, because the handles are reset to
    // null. The order matters: ODBC frees a connection handle only after the disconnect, and an
    // environment only after its connections are gone.
    void Close() override {
        if (m_open) SQLDisconnect(m_dbc);
        m_open = false;
        if (m_dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        if (m_env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_dbc = SQL_NULL_HDBC;
        m_env = SQL_NULL_HENV;
    }

    // Returns 1 when a listed table name matches, -1 when there is no connection or the catalogue
    // query cannot be started, and 0 otherwise.
    int TableExist(const QByteArray& name, QString& error) override {
        if (!m_open) {
            error = QStringLiteral("not connected");
            return -1;
        }
        Statement st(m_dbc);
        if (st.h() == SQL_NULL_HSTMT) {
            error = Diagnostics(SQL_HANDLE_DBC, m_dbc);
            return -1;
        }
        QByteArray n = name;
        SQLRETURN r = SQLTables(st.h(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(n.data()),
                                static_cast<SQLSMALLINT>(n.size()), nullptr, 0);
        if (!SQL_SUCCEEDED(r)) {
            error = Diagnostics(SQL_HANDLE_STMT, st.h());
            return -1;
        }
        // The name may be taken as a pattern ("_" matches any character): compare the names
        // the driver returns.
        while (SQL_SUCCEEDED(r = SQLFetch(st.h()))) {
            CSblDbValue v;
            QString err;
            // Column 3 of the SQLTables result is the table name. A row whose name cannot be read
            // is passed over.
            if (!GetBytes(st.h(), 3, SQL_C_CHAR, v, err)) continue;
            if (v.kind == CSblDbValue::Text && v.bytes.compare(name, Qt::CaseInsensitive) == 0) return 1;
        }
        return 0;
    }

    // Reads a whole table into memory. The first pass over the columns stores names and SQL types,
    // and the types then choose how each cell is fetched. After a false result out may hold part
    // of the table.
    bool ReadTable(const QByteArray& name, CSblDbTable& out, QString& error) override {
        out = CSblDbTable();
        if (!m_open) {
            error = QStringLiteral("not connected");
            return false;
        }
        Statement st(m_dbc);
        if (st.h() == SQL_NULL_HSTMT) {
            error = Diagnostics(SQL_HANDLE_DBC, m_dbc);
            return false;
        }
        // The table names are the library's own fixed names, never text from outside.
        QByteArray sql = "SELECT * FROM " + name;
        if (!SQL_SUCCEEDED(SQLExecDirect(st.h(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS))) {
            error = Diagnostics(SQL_HANDLE_STMT, st.h());
            return false;
        }
        SQLSMALLINT ncols = 0;
        // A statement without a result set reports zero columns, which counts as a failure here.
        if (!SQL_SUCCEEDED(SQLNumResultCols(st.h(), &ncols)) || ncols <= 0) {
            error = Diagnostics(SQL_HANDLE_STMT, st.h());
            return false;
        }
        // ODBC counts columns from 1 and the vectors from 0, hence the c - 1 below.
        std::vector<SQLSMALLINT> types(static_cast<std::size_t>(ncols));
        for (SQLSMALLINT c = 1; c <= ncols; ++c) {
            SQLCHAR colName[256] = {};
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeCol(st.h(), c, colName, sizeof colName, &nameLen, &type, &size, &digits,
                                              &nullable))) {
                error = Diagnostics(SQL_HANDLE_STMT, st.h());
                return false;
            }
            out.columns.emplace_back(reinterpret_cast<const char*>(colName));
            types[static_cast<std::size_t>(c - 1)] = type;
        }
        SQLRETURN r;
        while (SQL_SUCCEEDED(r = SQLFetch(st.h()))) {
            std::vector<CSblDbValue> row(static_cast<std::size_t>(ncols));
            // Left to right, because many drivers let SQLGetData move only forward within a row.
            for (SQLSMALLINT c = 1; c <= ncols; ++c) {
                CSblDbValue& v = row[static_cast<std::size_t>(c - 1)];
                switch (types[static_cast<std::size_t>(c - 1)]) {
                case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT: case SQL_BIT: {
                    SQLBIGINT x = 0;
                    SQLLEN ind = 0;
                    if (!SQL_SUCCEEDED(SQLGetData(st.h(), static_cast<SQLUSMALLINT>(c), SQL_C_SBIGINT, &x, 0, &ind))) {
                        error = Diagnostics(SQL_HANDLE_STMT, st.h());
                        return false;
                    }
                    // A null cell keeps the value it was constructed with.
                    if (ind != SQL_NULL_DATA) {
                        v.kind = CSblDbValue::Int;
                        v.i = x;
                    }
                    break;
                }
                // Decimal and numeric columns also become double, so digits beyond its precision
                // are rounded.
                case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: case SQL_DECIMAL: case SQL_NUMERIC: {
                    double x = 0;
                    SQLLEN ind = 0;
                    if (!SQL_SUCCEEDED(SQLGetData(st.h(), static_cast<SQLUSMALLINT>(c), SQL_C_DOUBLE, &x, 0, &ind))) {
                        error = Diagnostics(SQL_HANDLE_STMT, st.h());
                        return false;
                    }
                    if (ind != SQL_NULL_DATA) {
                        v.kind = CSblDbValue::Real;
                        v.d = x;
                    }
                    break;
                }
                case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
                    if (!GetBytes(st.h(), static_cast<SQLUSMALLINT>(c), SQL_C_BINARY, v, error)) return false;
                    break;
                // Other types, such as dates, are converted to text by the driver.
                default:
                    if (!GetBytes(st.h(), static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, v, error)) return false;
                    break;
                }
            }
            out.rows.push_back(std::move(row));
        }
        // The loop ends on an error as well as at the end of the rows; only SQL_NO_DATA means the
        // table was read completely.
        if (r != SQL_NO_DATA) {
            error = Diagnostics(SQL_HANDLE_STMT, st.h());
            return false;
        }
        return true;
    }

private:
    QByteArray m_conn;
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_open = false;
};

}  // namespace

// The connection is returned unopened; call Open before asking for tables.
std::unique_ptr<CSblDbConnection> SblMakeOdbcConnection(const QByteArray& connectionString) {
    return std::make_unique<OdbcConnection>(connectionString);
}
