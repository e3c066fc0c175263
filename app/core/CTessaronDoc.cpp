#include "CTessaronDoc.h"

#include "AppEnvironment.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool DefaultLoader(CTessaronDoc&, const QString& path, QString*) {
    const QFileInfo fi(path);
    QFile file(path);
    return fi.isFile() && file.open(QIODevice::ReadOnly);
}

CTessaronDoc::Loader& CurrentLoader() {
    static CTessaronDoc::Loader loader = DefaultLoader;
    return loader;
}

} // namespace

CTessaronDoc::CTessaronDoc(QObject* parent) : QObject(parent), m_nLanguageIndex(g_nLanguage) {}

CTessaronDoc::~CTessaronDoc() = default;

CTessaronDoc::Loader CTessaronDoc::SetLoader(Loader loader) {
    Loader old = std::move(CurrentLoader());
    CurrentLoader() = loader ? std::move(loader) : Loader(DefaultLoader);
    return old;
}

bool CTessaronDoc::OnNewDocument() {
    m_bLoaded = true;
    m_bModified = false;
    return true;
}

bool CTessaronDoc::OnOpenDocument(const QString& path) {
    m_strLastError.clear();
    m_bLoaded = false;
    QString message;
    const Loader loader = CurrentLoader(); // a copy: the loader may replace itself
    if (!loader(*this, path, &message)) {
        m_strLastError = message;
        return false;
    }
    m_strPathName = path;
    SetTitle(QFileInfo(path).fileName());
    m_bLoaded = true;
    m_bModified = false;
    return true;
}

void CTessaronDoc::SetTitle(const QString& title) {
    if (title == m_strTitle)
        return;
    m_strTitle = title;
    emit titleChanged();
}
