// Read-only access to the tables of a symbol database, through unixODBC (a connection
// string) or libmdb (an Access .mdb file). Tables are read whole with fixed names; rows are
// selected and ordered by the caller.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// One value of a row.
struct CSblDbValue {
    enum Kind { Null, Int, Real, Text, Blob };
    Kind kind = Null;
    long long i = 0;
    double d = 0;
    QByteArray bytes;  // text or binary data

    // The value as a 32-bit signed integer: NULL gives 0; text is parsed as a number;
    // false when the value is no number or lies outside the range.
    bool ToInt32(int& out) const;
};

// A whole table: column names and rows in the order the source gives them.
struct CSblDbTable {
    std::vector<QByteArray> columns;
    std::vector<std::vector<CSblDbValue>> rows;
    // Index of a column by name (case-insensitive), or -1.
    int Column(const char* name) const;
};

class CSblDbConnection {
public:
    virtual ~CSblDbConnection() = default;
    // Opens the data source; false with the source's own description in error.
    virtual bool Open(QString& error) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // 1 when the table exists, 0 when not, -1 on an error (described in error).
    virtual int TableExist(const QByteArray& name, QString& error) = 0;
    // Reads every row of the table; false with a description on an error.
    virtual bool ReadTable(const QByteArray& name, CSblDbTable& out, QString& error) = 0;
};

// A connection through unixODBC to the data source the connection string names.
std::unique_ptr<CSblDbConnection> SblMakeOdbcConnection(const QByteArray& connectionString);
// A connection to an Access database file through libmdb.
std::unique_ptr<CSblDbConnection> SblMakeMdbConnection(const QByteArray& path);
