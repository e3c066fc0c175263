// Symbol libraries for tests of the program: vector symbols that are filled squares over their
// design box, written as an archive file or as a SQLite database read through the SQLite ODBC
// driver (the form of a connection string a user names in the settings).
#pragma once

#include "Sbl.h"
#include "SblDatabase.h"
#include "SblLib.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <utility>
#include <vector>

namespace symfix {

using Squares = std::vector<std::pair<int, COLORREF>>; // symbol id, colour

inline std::unique_ptr<CSymbl> Square(int id, COLORREF colour) {
    auto s = std::make_unique<CSummary>();
    s->symbol_id = id;
    s->symbol_name = "square";
    auto g = std::make_unique<CRectangle>();
    g->graph_type = 2;
    g->rect = CRect{0, 0, 200, 200};
    g->edge_color = colour;
    g->edge_width = 1;
    g->is_fill = 1;
    g->fill_color = colour;
    s->glyphs.push_back(std::move(g));
    return s;
}

// The archive file's path, empty when it could not be written.
inline QString WriteArchive(const QTemporaryDir& dir, const QString& name, const Squares& symbols) {
    CSblLib lib;
    for (const auto& [id, colour] : symbols) lib.AddSymbol(Square(id, colour));
    const QString path = dir.filePath(name);
    return lib.SaveSblFile(QFile::encodeName(path).constData()) == 1 ? path : QString();
}

// A point-symbol database of one red square; its ODBC connection string, empty when the SQLite
// ODBC driver is not installed.
inline QByteArray WriteRedSquareDatabase(const QTemporaryDir& dir, int id) {
    const QByteArray path = QFile::encodeName(dir.filePath("points.db"));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK) return {};
    const QByteArray sql =
        "CREATE TABLE symbol_table (symbol_id INTEGER, symbol_name TEXT, symbol_type TEXT, is_vector INTEGER,"
        " archor_x INTEGER, note TEXT);"
        "CREATE TABLE grid_table (symbol_id INTEGER, image BLOB);"
        "CREATE TABLE vector_table (symbol_id INTEGER, graph_type INTEGER, is_fill INTEGER, edge_width INTEGER,"
        " edge_type INTEGER, fill_type INTEGER, edge_color INTEGER, fill_color INTEGER, lefttop_x INTEGER,"
        " lefttop_y INTEGER, rightbottom_x INTEGER, rightbottom_y INTEGER, graph_order INTEGER);"
        "CREATE TABLE poly_table (symbol_id INTEGER, graph_order INTEGER, graph_num INTEGER, polygon BLOB);" +
        QStringLiteral("INSERT INTO symbol_table VALUES (%1, 'square', 'v', 0, 100, '');"
                       "INSERT INTO vector_table VALUES (%1, 2, 1, 1, 0, 0, 255, 255, 0, 0, 200, 200, 1);")
            .arg(id)
            .toUtf8();
    const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) return {};
    for (const char* d : {"SQLite3", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"}) {
        const QByteArray conn = QByteArray("Driver=") + d + ";Database=" + path + ";";
        QString err;
        if (SblMakeOdbcConnection(conn)->Open(err)) return conn;
    }
    return {};
}

} // namespace symfix
