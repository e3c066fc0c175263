// The program's document manager: creates each document with its child frame and view in the
// main frame's document area, opens files, closes documents and keeps the recent-file list.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>

class QMdiArea;
class CChildFrame;
class CTessaronDoc;
class CTessaronView;

class CDocManager : public QObject {
    Q_OBJECT
public:
    using DocFactory = std::function<CTessaronDoc*()>;
    using ViewFactory = std::function<CTessaronView*(CTessaronDoc*)>;

    explicit CDocManager(QMdiArea* area, QObject* parent = nullptr);
    ~CDocManager() override;

    // Windows on top of the document area that new document windows keep clear of (screen
    // rectangles, such as the floating tool box while it is shown).
    using KeepClear = std::function<QList<QRect>()>;
    void SetKeepClear(KeepClear keepClear) { m_keepClear = std::move(keepClear); }

    // Replace the classes made for each document (empty restores the plain ones).
    void SetDocFactory(DocFactory f);
    void SetViewFactory(ViewFactory f);

    // A new document through OnNewDocument; null when it refuses (its frame is closed again).
    CTessaronDoc* NewDocument();
    // Opens a file in a new document, frame and view. When the file cannot be read, that new
    // frame (and with it the document and view) is closed again, the file is not added to the
    // recent files, the user gets a message and the result is null.
    CTessaronDoc* OpenDocumentFile(const QString& path);
    // Closes a document's frame (and with it the document).
    void CloseDocument(CTessaronDoc* doc);
    // Closes every document without asking (the program is ending).
    void CloseAll();

    QList<CTessaronDoc*> Documents() const;
    int DocumentCount() const { return static_cast<int>(Documents().size()); }
    CChildFrame* FrameOf(const CTessaronDoc* doc) const;
    CChildFrame* ActiveFrame() const;
    CTessaronDoc* ActiveDocument() const;
    CTessaronView* ActiveView() const;

    // Recent files: newest first, at most four, kept in the profile.
    QStringList RecentFiles() const { return m_recent; }
    void AddToRecentFiles(const QString& path);
    void RemoveFromRecentFiles(const QString& path);
    void LoadRecentFiles();
    void SaveRecentFiles() const;

    // The message shown when a file cannot be opened and its loader gave none.
    static QString OpenFailedMessage(const QString& path);

signals:
    void documentsChanged();
    void recentFilesChanged();

private:
    CChildFrame* CreateFrame(CTessaronDoc* doc);

    QPointer<QMdiArea> m_area;
    QList<QPointer<CChildFrame>> m_frames;
    QStringList m_recent;
    DocFactory m_docFactory;
    ViewFactory m_viewFactory;
    KeepClear m_keepClear;
};
