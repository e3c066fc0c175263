/*
 * Works on file paths and format lists as plain strings. The path helpers look for the last dot
 * only after the last slash, so a dot in a folder name or at the start of a file name never counts
 * as an extension. IsWritableExtension builds on ExtensionOf and checks the result against
 * SaveAsExtensions. DialogFilter turns either of the two filter lists into the file dialog's form.
 */
#include "document/DocFileUtil.h"

#include "common/StringTable.h"

bool ChangeFileExtension(QString& path, const QString& extension) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype nameStart = slash + 1;
    if (nameStart >= path.size())
        return false; // no file name
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // With "a.b/c" the name starts at 4 and the dot is at 1, so ".png" is appended, giving
    // "a.b/c.png".
    if (dot <= nameStart) {
        // No dot in the file name, or only the one that starts it.
        path += extension;
        return true;
    }
    path = path.left(dot) + extension;
    return true;
}

namespace docfile {

const QStringList& SaveAsExtensions() {
    // Same order as the first eight entries of SaveAsFilterList; keep both in step when a format
    // is added.
    static const QStringList list = {QStringLiteral(".qdx"), QStringLiteral(".raw"), QStringLiteral(".bmp"),
                                     QStringLiteral(".jpg"), QStringLiteral(".pcx"), QStringLiteral(".png"),
                                     QStringLiteral(".tga"), QStringLiteral(".tif")};
    return list;
}

const char* SaveAsFilterList() {
    return "QDX files(*.qdx)|*.qdx|RAW files(*.raw)|*.raw|BMP files(*.bmp)|*.bmp|JPEG files(*.jpg)|*.jpg|"
           "PCX files(*.pcx)|*.pcx|PNG files(*.png)|*.png|TGA files(*.tga)|*.tga|TIFF files(*.tif)|*.tif|"
           "All above files(*.*)|*.*||";
}

const char* LoadLayerFilterList() {
    return "All above files(*.*)|*.*|Raw Files(*.raw)|*.raw|PCIDSK files(*.pix)|*.pix|BMP Files(*.bmp)|*.bmp|"
           "GIF files(*.gif)|*.gif|JPEG files(*.jpg)|*.jpg|PCX files(*.pcx)|*.pcx|PNG files(*.png)|*.png|"
           "TGA files(*.tga)|*.tga|TIFF files(*.tif)|*.tif|";
}

QString DialogFilter(const char* list) {
    // Dropping empty parts absorbs the closing "|" or "||", but an empty name or pattern inside a
    // list would shift all later pairs.
    const QStringList parts = QString::fromLatin1(list).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString pattern = parts[i + 1] == QLatin1String("*.*") ? QStringLiteral("*") : parts[i + 1];
        const qsizetype open = name.indexOf(QLatin1Char('('));
        // The name's own bracket is cut and rebuilt from the pattern: "All above files(*.*)" with
        // "*.*" becomes "All above files(*)".
        if (open >= 0)
            name = name.left(open);
        filters.append(name + QLatin1Char('(') + pattern + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

QString ExtensionOf(const QString& path) {
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= nameStart)
        return QString();
    return path.mid(dot).toLower();
}

bool IsWritableExtension(const QString& path) {
    QString ext = ExtensionOf(path);
    // The long spellings are folded into the listed ones; the comparison can be exact because
    // ExtensionOf has already lowered the case.
    if (ext == QLatin1String(".tiff"))
        ext = QStringLiteral(".tif");
    if (ext == QLatin1String(".jpeg"))
        ext = QStringLiteral(".jpg");
    return SaveAsExtensions().contains(ext);
}

QString OpenFailedMessage(const QString& path) {
    if (GetLanguage() == 0)
        return QString::fromUtf16(u"无法打开文件：") + path;
    return QStringLiteral("Cannot open the file: ") + path;
}

} // namespace docfile
