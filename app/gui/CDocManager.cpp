/*
 * Creates, finds and closes the document windows and keeps the stored list of recent files.
 * NewDocument and OpenDocumentFile follow one path: a factory or the default class makes the
 * document, CreateFrame wraps it and registers the frame in m_frames, the document is initialised
 * or loaded, and the window is then shown, sized and placed. A failure in between takes the frame
 * out of the list and deletes it. Lookups walk m_frames, which the signals of closing and dying
 * frames keep current, and each change of the recent list is written to the profile at once.
 */
#include "CDocManager.h"

#include <QLayout>

#include "common/AppEnvironment.h"
#include "CChildFrame.h"
#include "CMessageDlg.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "document/DocFileUtil.h"
#include "common/StringTable.h"

#include <QFileInfo>
#include <QLayout>
#include <QMdiArea>

#include <algorithm>

CDocManager::CDocManager(QMdiArea* area, QObject* parent) : QObject(parent), m_area(area) {
    LoadRecentFiles();
}

CDocManager::~CDocManager() = default;

void CDocManager::SetDocFactory(DocFactory f) {
    m_docFactory = std::move(f);
}

void CDocManager::SetViewFactory(ViewFactory f) {
    m_viewFactory = std::move(f);
}

CChildFrame* CDocManager::CreateFrame(CTessaronDoc* doc) {
    CTessaronView* view = m_viewFactory ? m_viewFactory(doc) : new CTessaronView(doc);
    auto* frame = new CChildFrame(doc, view);
    frame->setWindowTitle(doc->GetTitle());
    // The frame is the connection's context, so Qt drops the connection when the frame dies and
    // the lambda cannot use a dead frame.
    connect(doc, &CTessaronDoc::titleChanged, frame,
            [frame, doc] { frame->setWindowTitle(doc->GetTitle()); });
    // The frame emits this before it tells its document to close, so the document is already out
    // of Documents() while it shuts down.
    connect(frame, &CChildFrame::aboutToClose, this, [this](CChildFrame* f) {
        m_frames.removeAll(QPointer<CChildFrame>(f));
        emit documentsChanged();
    });
    // Covers frames deleted without a close event. Qt clears QPointers before it emits destroyed,
    // so the entry is null by now and is found by comparing with a null pointer.
    connect(frame, &QObject::destroyed, this, [this] {
        m_frames.removeAll(QPointer<CChildFrame>());
        emit documentsChanged();
    });
    m_frames.append(frame);
    if (m_area)
        m_area->addSubWindow(frame);
    return frame;
}

namespace {
// Sizes a new document window to show its whole canvas where the document area has room.
void FitFrameToCanvas(QMdiArea* area, CChildFrame* frame) {
    CTessaronView* view = frame ? frame->GetActiveView() : nullptr;
    if (!area || !view)
        return;
    // The frame around the view's client area, measured with the layout done and without
    // scroll bars.
    if (frame->layout())
        frame->layout()->activate();
    // What the frame adds around the view. If a 320 x 260 frame has a 300 x 220 viewport, this is
    // 20 x 40, and an 800 x 600 canvas then asks for 820 x 640.
    const QSize decorations = frame->size() - view->maximumViewportSize();
    const QSize room = area->viewport()->size();
    QSize want = view->ScrollSizes() + decorations;
    // The minimum is applied last, so it wins even when the document area is smaller than 160 x
    // 120.
    want = want.boundedTo(room).expandedTo(QSize(160, 120));
    frame->resize(want);
}

// Moves a new document window off the given screen rectangles where the document area has room:
// the place with the least of it covered, nearest to where the window was put.
void PlaceClearOf(QMdiArea* area, CChildFrame* frame, const QList<QRect>& screenRects) {
    if (!area || !frame || screenRects.isEmpty())
        return;
    QWidget* viewport = area->viewport();
    const QRect room = viewport->rect();
    QList<QRect> keep;
    for (const QRect& r : screenRects) {
        const QRect local(viewport->mapFromGlobal(r.topLeft()), r.size());
        if (local.intersects(room))
            keep.append(local);
    }
    const QRect start = frame->geometry();
    // Sums the overlap with each kept rectangle in pixels; where kept rectangles overlap each
    // other, the shared part counts more than once. An empty intersection adds 0.
    auto covered = [&keep](const QRect& g) {
        qint64 area = 0;
        for (const QRect& k : keep) {
            const QRect i = g.intersected(k);
            area += qint64(i.width()) * i.height();
        }
        return area;
    };
    if (covered(start) == 0)
        return;
    QList<QPoint> places;
    for (const QRect& k : keep) {
        // Six candidates for each rectangle: directly right, below, left and above, keeping the
        // other coordinate of the start, then right of it at the top of the area and below it at
        // the left edge. QRect's right() and bottom() are the last pixels inside, hence the + 1.
        places << QPoint(k.right() + 1, start.y()) << QPoint(start.x(), k.bottom() + 1)
               << QPoint(k.left() - start.width(), start.y()) << QPoint(start.x(), k.top() - start.height())
               << QPoint(k.right() + 1, room.top()) << QPoint(room.left(), k.bottom() + 1);
    }
    QPoint best = start.topLeft();
    qint64 bestCovered = covered(start);
    int bestDistance = 0;
    for (QPoint p : places) {
        // Inside the area as far as the window fits; its top left corner stays visible.
        p.setX(std::max(room.left(), std::min(p.x(), room.right() + 1 - start.width())));
        p.setY(std::max(room.top(), std::min(p.y(), room.bottom() + 1 - start.height())));
        // Measured after the clamping, which may have pushed the candidate back over a kept
        // rectangle.
        const qint64 c = covered(QRect(p, start.size()));
        const int distance = (p - start.topLeft()).manhattanLength();
        // Less coverage wins, and equal coverage goes to the shorter move. The start has distance
        // 0, so a place that covers just as much never displaces it.
        if (c < bestCovered || (c == bestCovered && distance < bestDistance)) {
            best = p;
            bestCovered = c;
            bestDistance = distance;
        }
    }
    frame->move(best);
}

// Closes one frame: only the given frame, never whichever one is active.
void DestroyFrame(CChildFrame* frame) {
    if (frame)
        frame->close();
}
} // namespace

// Removes a frame that has just been made and failed, at once, with its document and view.
static void DiscardNewFrame(QMdiArea* area, CChildFrame* frame) {
    if (!frame)
        return;
    // The frame is deleted, not closed: no close event runs, so neither aboutToClose nor
    // OnCloseDocument is triggered for a document that never came up.
    if (area)
        area->removeSubWindow(frame);
    delete frame;
}

CTessaronDoc* CDocManager::NewDocument() {
    CTessaronDoc* doc = m_docFactory ? m_docFactory() : new CTessaronDoc;
    // One counter for the whole run. It advances before OnNewDocument is tried, so a failed
    // attempt uses up its number.
    static int untitled = 0;
    doc->SetTitle(QStringLiteral("Tessar%1").arg(++untitled));
    CChildFrame* frame = CreateFrame(doc);
    if (!doc->OnNewDocument()) {
        // Deleting the frame sends no aboutToClose, so its entry is removed here while the pointer
        // is still valid.
        m_frames.removeAll(QPointer<CChildFrame>(frame));
        DiscardNewFrame(m_area, frame);
        return nullptr;
    }
    frame->show();
    if (CTessaronView* view = frame->GetActiveView())
        view->OnInitialUpdate();
    FitFrameToCanvas(m_area, frame);
    // Must follow the fitting, because coverage is computed from the window's final size.
    if (m_keepClear)
        PlaceClearOf(m_area, frame, m_keepClear());
    emit documentsChanged();
    return doc;
}

QString CDocManager::OpenFailedMessage(const QString& path) {
    return docfile::OpenFailedMessage(path);
}

CTessaronDoc* CDocManager::OpenDocumentFile(const QString& path) {
    CTessaronDoc* doc = m_docFactory ? m_docFactory() : new CTessaronDoc;
    CChildFrame* frame = CreateFrame(doc);
    const bool ok = doc->OnOpenDocument(path) && doc->m_bLoaded;
    if (!ok) {
        // The text is copied before the frame is discarded, since that deletes the document
        // holding the error.
        const QString message = doc->LastError().isEmpty() ? OpenFailedMessage(path) : doc->LastError();
        m_frames.removeAll(QPointer<CChildFrame>(frame));
        DiscardNewFrame(m_area, frame);
        emit documentsChanged();
        ShowMessage(message);
        return nullptr;
    }
    frame->show();
    if (CTessaronView* view = frame->GetActiveView())
        view->OnInitialUpdate();
    FitFrameToCanvas(m_area, frame);
    if (m_keepClear)
        PlaceClearOf(m_area, frame, m_keepClear());
    // Stored as an absolute path so that a file opened through a relative path matches its
    // existing entry. Failed opens return earlier and are not recorded.
    AddToRecentFiles(QFileInfo(path).absoluteFilePath());
    emit documentsChanged();
    return doc;
}

void CDocManager::CloseDocument(CTessaronDoc* doc) {
    // This is an ordinary close, so the document can refuse it through CanCloseFrame and the
    // window then stays. An unknown document has no frame and nothing happens.
    DestroyFrame(FrameOf(doc));
}

void CDocManager::CloseAll() {
    // Works on a copy because each ForceClose removes its frame from m_frames during the loop.
    const QList<QPointer<CChildFrame>> frames = m_frames;
    for (const QPointer<CChildFrame>& f : frames)
        if (f)
            f->ForceClose();
}

QList<CTessaronDoc*> CDocManager::Documents() const {
    QList<CTessaronDoc*> docs;
    for (const QPointer<CChildFrame>& f : m_frames)
        if (f && f->GetActiveDocument())
            docs.append(f->GetActiveDocument());
    return docs;
}

CChildFrame* CDocManager::FrameOf(const CTessaronDoc* doc) const {
    for (const QPointer<CChildFrame>& f : m_frames)
        if (f && f->GetActiveDocument() == doc)
            return f.data();
    return nullptr;
}

CChildFrame* CDocManager::ActiveFrame() const {
    if (!m_area)
        return nullptr;
    auto* frame = qobject_cast<CChildFrame*>(m_area->activeSubWindow());
    // A frame that has begun to close is out of m_frames but may still be the area's active
    // window; it counts as no frame.
    return (frame && m_frames.contains(QPointer<CChildFrame>(frame))) ? frame : nullptr;
}

CTessaronDoc* CDocManager::ActiveDocument() const {
    CChildFrame* f = ActiveFrame();
    return f ? f->GetActiveDocument() : nullptr;
}

CTessaronView* CDocManager::ActiveView() const {
    CChildFrame* f = ActiveFrame();
    return f ? f->GetActiveView() : nullptr;
}

void CDocManager::AddToRecentFiles(const QString& path) {
    if (path.isEmpty())
        return;
    // Removing first moves a known path to the front instead of listing it twice: adding B to A, B
    // gives B, A.
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > appenv::kRecentFileCount)
        m_recent.removeLast();
    SaveRecentFiles();
    emit recentFilesChanged();
}

void CDocManager::RemoveFromRecentFiles(const QString& path) {
    if (m_recent.removeAll(path) == 0)
        return;
    SaveRecentFiles();
    emit recentFilesChanged();
}

void CDocManager::LoadRecentFiles() {
    m_recent.clear();
    auto profile = appenv::OpenProfile();
    profile->beginGroup(QString::fromLatin1(appenv::kRecentGroup));
    for (int i = 1; i <= appenv::kRecentFileCount; ++i) {
        const QString p = profile->value(QStringLiteral("File%1").arg(i)).toString();
        // Gaps and repeats are skipped, so File1 and File3 alone load as the first two entries.
        if (!p.isEmpty() && !m_recent.contains(p))
            m_recent.append(p);
    }
    profile->endGroup();
}

void CDocManager::SaveRecentFiles() const {
    auto profile = appenv::OpenProfile();
    profile->beginGroup(QString::fromLatin1(appenv::kRecentGroup));
    for (int i = 1; i <= appenv::kRecentFileCount; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        // Keys past the end are removed; otherwise entries from a longer list would return at the
        // next load.
        if (i <= m_recent.size())
            profile->setValue(key, m_recent.at(i - 1));
        else
            profile->remove(key);
    }
    profile->endGroup();
}
