/*
 * Keeps symbols in a map by id, answers queries about them, draws them, and loads or saves the map
 * as an archive. OpenSblSource chooses the route for a user's setting: ODBC, Access database or
 * archive file. OpenSblFile reads the file into memory and lets Serialize fill the map, which has
 * to be emptied beforehand because loading merges. OpenSblFile and SaveSblFile only record the
 * reason of a failure in m_lastError; OpenSblSource passes it on to the message handler, which all
 * libraries share.
 */
#include "SblLib.h"

#include "SblDatabase.h"
#include "SblLineDrawer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <unordered_map>

namespace {
// A function-local static is built on first use, so the handler can be set or called even while
// other static objects are still being initialised.
SblMessageHandler& Handler() {
    static SblMessageHandler handler;
    return handler;
}
// Largest archive file that is read into memory.
constexpr qint64 kMaxArchiveBytes = qint64(1) << 30;
}  // namespace

CSblLib::CSblLib() = default;

CSblLib::~CSblLib() {
    DeleteContents();
    m_pConnection.reset();
}

void CSblLib::SetMessageHandler(SblMessageHandler handler) { Handler() = std::move(handler); }

void CSblLib::ShowMessage(const QString& message) {
    // An empty std::function tests false, so setting an empty handler sends messages back to the
    // log. Calling it without this test would throw.
    if (Handler())
        Handler()(message);
    else
        qWarning("%s", qUtf8Printable(message));
}

QString CSblLib::MsgOnlyAccess() { return QString::fromUtf8("目前只支持Access数据库！"); }
QString CSblLib::MsgTableMissing(const QByteArray& table) {
    return QString::fromUtf8("%1不存在！").arg(QString::fromUtf8(table));
}
QString CSblLib::MsgUnknownError() { return QString::fromUtf8("遇到未知错误！"); }

void CSblLib::DeleteContents() { m_symbols.clear(); }

// The pointer is borrowed: it dangles once the symbol is replaced or deleted, or another load
// takes over the map.
const CSymbl* CSblLib::FindSymbol(int id) const {
    auto it = m_symbols.find(id);
    return it == m_symbols.end() ? nullptr : it->second.get();
}

void CSblLib::AddSymbol(std::unique_ptr<CSymbl> symbol) {
    if (!symbol) return;
    const int id = symbol->symbol_id;
    m_symbols[id] = std::move(symbol);
}

// An unknown id returns 0 and leaves the output argument untouched. GetSblType and GetSblAnchor
// keep the same rule, so callers must test the result.
int CSblLib::GetSblName(int id, QByteArray& name) const {
    const CSymbl* s = FindSymbol(id);
    if (!s) return 0;
    name = s->symbol_name;
    return 1;
}

int CSblLib::GetSblType(int id, STYPE& kind) const {
    const CSymbl* s = FindSymbol(id);
    if (!s) return 0;
    kind = s->is_vector;
    return 1;
}

int CSblLib::GetSblAnchor(int id, QPoint& anchor) const {
    const CSymbl* s = FindSymbol(id);
    if (!s) return 0;
    anchor = s->anchor;
    return 1;
}

int CSblLib::DrawSbl(int id, QPainter* painter, QPoint at, double scale) const {
    auto it = m_symbols.find(id);
    if (it == m_symbols.end() || !painter) return 0;
    it->second->Draw(painter, at.x(), at.y(), scale);
    return 1;
}

int CSblLib::DrawSblLine(int id, QPainter* painter, const QPoint* points, int n, float f1, float f2) const {
    STYPE kind = 0;
    // Only kind 0 is drawn along a line. A database row with is_vector 2 also becomes a CSummary,
    // yet it is turned away here.
    if (!GetSblType(id, kind) || kind != 0) return 0;
    const CSummary* summary = dynamic_cast<const CSummary*>(FindSymbol(id));
    if (!summary || !painter) return 0;
    CSblLineDrawer drawer;
    drawer.SetSymbol(summary);
    drawer.Draw(painter, points, n, f1, f2, id, 1, 0, 0);
    return 1;
}

int CSblLib::DrawSblLine(int id, QPainter* painter, const QPoint* points, int n, float f1, float f2,
                         COLORREF& /*edgeColor*/, COLORREF& /*fillColor*/) const {
    // The two colour references are accepted for the callers' sake; the symbol's own
    // colours are drawn.
    return DrawSblLine(id, painter, points, n, f1, f2);
}

// ---- archive ----

void CSblLib::Serialize(CSblArchive& ar) {
    // The tag, the count and then the objects form the order that the loading half below expects,
    // so both halves must change together. The map hands out the symbols by ascending id.
    if (ar.IsStoring()) {
        ar.WriteString(QByteArrayLiteral("QLVSBL"));
        ar.WriteCount(static_cast<std::uint32_t>(m_symbols.size()));
        for (auto& [id, sym] : m_symbols) ar.WriteObject(*sym);
        return;
    }
    const QByteArray tag = ar.ReadString();
    if (tag != QByteArrayLiteral("QLVSBL"))
        throw CSblArchiveException(SblArchiveBadIndex, QStringLiteral("not a symbol library"));
    const std::uint32_t n = ar.ReadCount();
    // Symbols are collected first and taken over only when the whole archive was read.
    std::map<int, std::unique_ptr<CSymbl>> loaded;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::unique_ptr<CSblObject> obj = ar.ReadObject(SblFamily::Symbol);
        // ReadObject accepts only the Symbol family, and this static cast depends on that.
        std::unique_ptr<CSymbl> sym(static_cast<CSymbl*>(obj.release()));
        const int id = sym->symbol_id;
        loaded[id] = std::move(sym);
    }
    // This merges: with ids 1 and 2 held and 2 and 3 read, the library ends up with 1, the new 2,
    // and 3.
    for (auto& [id, sym] : loaded) m_symbols[id] = std::move(sym);
}

int CSblLib::OpenSblFile(const char* path) {
    m_lastError.clear();
    if (!path) return 0;
    // Opened without waiting (a FIFO would block the start-up until someone writes into it) and
    // taken only when it is a plain file: a device or FIFO would be read without end.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = QString::fromLocal8Bit(std::strerror(errno));
        return 0;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_lastError = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("not a plain file");
        return 0;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    // From a successful open on, the QFile owns the descriptor and closes it on each later return.
    // After a failed open it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_lastError = file.errorString();
        return 0;
    }
    if (file.size() > kMaxArchiveBytes) {
        m_lastError = QStringLiteral("file too large");
        return 0;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_lastError = file.errorString();
        return 0;
    }
    file.close();
    // The new library is read aside: the loaded one is put back when the archive fails, so a
    // damaged file never takes away the symbols in use.
    std::map<int, std::unique_ptr<CSymbl>> loaded;
    // The swap also leaves m_symbols empty, so the merge in Serialize amounts to a replacement.
    // After a success the old symbols are destroyed with this local map.
    loaded.swap(m_symbols);
    // A file of zero bytes skips the archive and succeeds, leaving an empty library.
    if (!data.isEmpty()) {
        try {
            CSblArchive ar(data);
            Serialize(ar);
        } catch (const CSblArchiveException& e) {
            m_symbols.swap(loaded);
            m_lastError = e.Description();
            return 0;
        } catch (const std::bad_alloc&) {
            m_symbols.swap(loaded);
            m_lastError = QStringLiteral("out of memory");
            return 0;
        }
    }
    // The flag means that a library was loaded; no database connection is needed for it.
    m_bConnected = 1;
    return 1;
}

int CSblLib::SaveSblFile(const char* path) {
    m_lastError.clear();
    if (!path) return 0;
    CSblArchive ar;
    Serialize(ar);
    QSaveFile file(QString::fromUtf8(path));
    // The tests run in order, so commit is reached only after every byte was accepted. Without a
    // commit QSaveFile drops its temporary file and the old target stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(ar.Data()) != ar.Data().size() || !file.commit()) {
        m_lastError = file.errorString();
        return 0;
    }
    return 1;
}

int CSblLib::OpenSblSource(const QString& setting, SBLDBTYPE kind) {
    const QString s = setting.trimmed();
    if (s.isEmpty()) return 0;
    const QFileInfo info(s);
    // The file test comes first, so an existing file called "a=b.sbl" is opened as a file, while
    // "DSN=maps" with no such file goes to ODBC.
    if (!info.exists() && s.contains(QLatin1Char('='))) return OpenSblODBC(s.toUtf8().constData(), kind);
    // A file setting must name a plain file: a device or FIFO would be read without end.
    if (struct stat st {}; ::stat(QFile::encodeName(s).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_lastError = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("not a plain file");
        ShowMessage(QStringLiteral("The symbol library %1 could not be read: %2").arg(s, m_lastError));
        return 0;
    }
    const int dot = s.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && s.mid(dot + 1).compare(QLatin1String("mdb"), Qt::CaseInsensitive) == 0)
        return OpenSblMdbFile(s.toUtf8().constData(), kind);
    // A path that does not exist passes the stat test above and fails here, which puts the
    // system's reason into the message. The database routes show their own messages, so they
    // return directly.
    if (OpenSblFile(s.toUtf8().constData())) return 1;
    ShowMessage(QStringLiteral("The symbol library %1 could not be read: %2").arg(s, m_lastError));
    return 0;
}
