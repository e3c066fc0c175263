// The symbol library: a set of map symbols identified by integer ids, loaded from a symbol
// archive file, an Access database (.mdb) or an ODBC data source, queried and drawn through
// a QPainter as point symbols or along polylines.
#pragma once

#include "Sbl.h"
#include "SblArchive.h"
#include "SblTypes.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QPainter;
class CSblDbConnection;

// Receives the messages the library shows to the user (fixed texts, or the database
// driver's own description of an error).
using SblMessageHandler = std::function<void(const QString& message)>;

class CSblLib {
public:
    CSblLib();
    virtual ~CSblLib();
    CSblLib(const CSblLib&) = delete;
    CSblLib& operator=(const CSblLib&) = delete;

    // Deletes every symbol. Whether the library counts as connected is left as it was.
    void DeleteContents();
    // Stores or loads the whole library.
    virtual void Serialize(CSblArchive& ar);

    // Loads a symbol archive file, replacing the symbols only when the whole archive was read.
    // 0 when the file cannot be opened or is not a valid archive (library unchanged; see
    // LastError()).
    int OpenSblFile(const char* path);
    // Writes the library as a symbol archive file (through a temporary file renamed over
    // the target). 1 / 0.
    int SaveSblFile(const char* path);
    // Loads an Access database file whose name ends in ".mdb", reading the point-symbol
    // tables (kind 0) unless another kind is given.
    int OpenSblMdbFile(const char* path, SBLDBTYPE kind = 0);
    // Loads from an ODBC data source named by a connection string.
    int OpenSblODBC(const char* connection, SBLDBTYPE kind);
    // Opens whatever a user setting names: an empty text leaves the library as it is and
    // returns 0 without a message; a path ending in ".mdb" opens the database file; a text
    // that names no existing file and holds "=" is a connection string; any other text is
    // an archive path. A failure is reported through the message handler. 1 / 0.
    int OpenSblSource(const QString& setting, SBLDBTYPE kind);

    long GetSblCount() const { return static_cast<long>(m_symbols.size()); }
    int GetSblCounts() const { return static_cast<int>(m_symbols.size()); }
    int IsConnected() const { return m_bConnected; }
    int GetSblName(int id, QByteArray& name) const;
    int GetSblType(int id, STYPE& kind) const;
    int GetSblAnchor(int id, QPoint& anchor) const;
    // Draws symbol id with its origin at the point: a vector symbol is shifted back by its
    // anchor, a raster symbol covers 320 x scale units from the point.
    int DrawSbl(int id, QPainter* painter, QPoint at, double scale) const;
    // Draws vector symbol id along the polyline: f1 scales along the line (period f1 x 10),
    // f2 across it. A non-zero edgeColor or fillColor replaces the symbol's own colours.
    int DrawSblLine(int id, QPainter* painter, const QPoint* points, int n, float f1, float f2,
                    COLORREF& edgeColor, COLORREF& fillColor) const;
    // As above, keeping the symbol's own colours.
    int DrawSblLine(int id, QPainter* painter, const QPoint* points, int n, float f1, float f2) const;

    // The symbol under an id, or null.
    const CSymbl* FindSymbol(int id) const;
    // Puts a symbol in, replacing one with the same id.
    void AddSymbol(std::unique_ptr<CSymbl> symbol);
    const std::map<int, std::unique_ptr<CSymbl>>& Symbols() const { return m_symbols; }
    // Why the last archive open or save failed (empty after a success).
    const QString& LastError() const { return m_lastError; }

    // Where the library's messages go; without a handler they are written to the log.
    static void SetMessageHandler(SblMessageHandler handler);
    static void ShowMessage(const QString& message);

    // Message texts.
    static QString MsgOnlyAccess();
    static QString MsgTableMissing(const QByteArray& table);
    static QString MsgUnknownError();

protected:
    int ReadSbl(std::map<int, std::unique_ptr<CSymbl>>& out);
    int TableExist(const QByteArray& name);
    int CheckTable();
    void SetDBType(SBLDBTYPE kind);
    int OpenDatabase(std::unique_ptr<CSblDbConnection> connection, const QString& connectionText);

    std::map<int, std::unique_ptr<CSymbl>> m_symbols;
    std::unique_ptr<CSblDbConnection> m_pConnection;
    int m_bConnected = 0;
    QByteArray m_strSymbolTable;
    QByteArray m_strTypeTable;
    QByteArray m_strGridTable;
    QByteArray m_strVectorTable;
    QByteArray m_strPolyTable;
    QString m_lastError;
};
