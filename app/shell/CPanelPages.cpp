#include "CPanelPages.h"

#include "CColorPageDlg.h"
#include "CMainFrameBase.h"
#include "CMyTabCtrl.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "CViewVectorTool.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "LayerListEdits.h"
#include "RasterImage.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QSpinBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The document of the active view, with the view; both null when there is none.
CTessaronDoc* ActiveDoc(CTessaronView** view = nullptr) {
    CTessaronView* v = GetActiveTessaronView();
    if (view)
        *view = v;
    return v ? v->GetDocument() : nullptr;
}

// A page's list fills the page; the page's own margins are none.
QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Draws a layer row: the eye, the lock mark and the name.
class LayerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), CLayerListBox::kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->save();
        p->fillRect(r, selected ? pal.highlight() : pal.button());
        p->setPen(Qt::white);
        p->drawRect(r.adjusted(0, 0, -1, -1));
        // The eye: an open eye when visible, an empty frame when hidden.
        const QRect eye(r.left() + 2, r.top() + 2, CLayerListBox::kEyeRight - 4, r.height() - 4);
        p->setPen(Qt::black);
        p->drawRect(eye);
        if (index.data(CLayerListBox::VisibleRole).toBool()) {
            p->drawEllipse(eye.adjusted(1, 4, -1, -4));
            p->setBrush(Qt::black);
            p->drawEllipse(eye.center(), 2, 2);
            p->setBrush(Qt::NoBrush);
        }
        // The lock column: an empty frame, or a padlock (grey: cannot be locked).
        const int lock = index.data(CLayerListBox::LockRole).toInt();
        const QRect box(r.left() + CLayerListBox::kEyeRight, r.top() + 2,
                        CLayerListBox::kLockRight - CLayerListBox::kEyeRight - 3, r.height() - 4);
        p->drawRect(box);
        if (lock != CLayerListBox::NoLock) {
            const QColor c = lock == CLayerListBox::GreyLock ? QColor(128, 128, 128) : QColor(Qt::black);
            p->setPen(c);
            p->drawArc(box.adjusted(4, 2, -4, -6), 0, 180 * 16);
            p->fillRect(QRect(box.left() + 3, box.center().y(), box.width() - 6, box.height() / 2 - 1), c);
        }
        const QImage thumb = index.data(CLayerListBox::ThumbRole).value<QImage>();
        if (!thumb.isNull()) {
            const QSize size = thumb.size().scaled(CLayerListBox::kThumbSize, CLayerListBox::kThumbSize, Qt::KeepAspectRatio);
            const QRect cell(r.left() + CLayerListBox::kThumbLeft, r.top() + (r.height() - size.height()) / 2,
                             size.width(), size.height());
            p->drawImage(cell, thumb);
        }
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        p->drawText(r.adjusted(CLayerListBox::kNameLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }

    // Renaming: a line editor over the name column; what it holds when it closes renames the layer.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("LayerNameEditor"));
        editor->setMaxLength(layeredits::kMaxNameLength);
        return editor;
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        editor->setGeometry(option.rect.adjusted(CLayerListBox::kNameLeft - 2, 1, -1, -1));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        if (auto* list = qobject_cast<CLayerListBox*>(parent()))
            list->CommitRename(index.row(), static_cast<QLineEdit*>(editor)->text());
    }
};

} // namespace

CPanelListBox::CPanelListBox(const QString& name, QWidget* parent) : QListWidget(parent) {
    setObjectName(name);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // A click takes the keys from a field of the panel; the list passes them on to the main
    // window's shortcuts (keyPressEvent).
    setFocusPolicy(Qt::ClickFocus);
}

void CPanelListBox::keyPressEvent(QKeyEvent* event) {
    // Keys in the list move nothing; the main window's shortcuts still see them.
    event->ignore();
}

// ---- History ----------------------------------------------------------------------------------

CHistoryListBox::CHistoryListBox(QWidget* parent) : CPanelListBox(QStringLiteral("HistoryList"), parent) {
    setFont(CMyTabCtrl::TabFont(kFontPixels));
    setIconSize(StepIcon().size());
}

const QPixmap& CHistoryListBox::StepIcon() {
    // A small sheet with a bent corner and a step arrow, 20 x 18, in the 16 classic colours.
    static const QPixmap icon = [] {
        QPixmap pm(20, 18);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        const QPolygon sheet({QPoint(3, 1), QPoint(12, 1), QPoint(16, 5), QPoint(16, 16), QPoint(3, 16)});
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawPolygon(sheet);
        p.setBrush(QColor(192, 192, 192));
        p.drawPolygon(QPolygon({QPoint(12, 1), QPoint(12, 5), QPoint(16, 5)}));
        p.setPen(QColor(0, 0, 128));
        p.drawLine(6, 11, 12, 11);
        p.drawLine(10, 9, 12, 11);
        p.drawLine(10, 13, 12, 11);
        p.setPen(QColor(128, 128, 128));
        p.drawLine(6, 7, 10, 7);
        return pm;
    }();
    return icon;
}

void CHistoryListBox::Fill(const QStringList& names, int position) {
    // Most refills follow one step: the entries the list has already are kept, those after the
    // first that differs are replaced.
    int same = 0;
    while (same < count() && same < names.size() && item(same)->text() == names.at(same))
        ++same;
    while (count() > same)
        delete takeItem(count() - 1);
    for (int i = same; i < names.size(); ++i)
        AppendEntry(names.at(i));
    m_current = (position >= 0 && position < count()) ? position : -1;
    Repaint();
}

void CHistoryListBox::AppendEntry(const QString& name) {
    auto* item = new QListWidgetItem(StepIcon(), name, this); // a copy of the name
    item->setTextAlignment(Qt::AlignCenter);
    item->setSizeHint(QSize(0, kItemHeight));
}

int CHistoryListBox::AddRecord(const QString& name) {
    AppendEntry(name);
    m_current = count() - 1;
    Repaint();
    return m_current;
}

void CHistoryListBox::Repaint() {
    // Steps after the current one can be redone: they are greyed.
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    // The colour of done steps is the active one even while the panel is disabled (a crop
    // box is up): the list is refilled then, and the colours set stay after it is enabled.
    const QColor normal = palette().color(QPalette::Active, QPalette::Text);
    for (int i = 0; i < count(); ++i) {
        const QColor wanted = i > m_current ? grey : normal;
        if (item(i)->foreground().color() != wanted)
            item(i)->setForeground(wanted);
    }
    if (m_current >= 0) {
        setCurrentRow(m_current);
        scrollToItem(item(m_current));
    } else {
        clearSelection();
    }
}

void CHistoryListBox::MoveTo(int entry) {
    CTessaronView* view = nullptr;
    CTessaronDoc* doc = ActiveDoc(&view);
    if (!doc || entry < 0 || entry >= count())
        return;
    // A stroke or drag under way in the view keeps the document where it is.
    if (view->m_bLButtonDown || doc->UndoHistory().GestureInProgress())
        return;
    // One step at a time; stops where the document cannot move on (a step that cannot run
    // leaves the position as it was) or when it is no longer the active one. The document tells
    // the frame after each step, which refills this list.
    CUndoHistory& undo = doc->UndoHistory();
    while (ActiveDoc() == doc && undo.HistoryPos() != entry) {
        const bool back = undo.HistoryPos() > entry;
        if (back ? !undo.CanUndo() : !undo.CanRedo())
            break;
        const int before = undo.HistoryPos();
        back ? doc->OnEditUndo() : doc->OnEditRedo();
        if (undo.HistoryPos() == before)
            break;
    }
    if ((doc = ActiveDoc()) != nullptr)
        Fill(doc->HistoryNames(), doc->HistoryPosition());
}

void CHistoryListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (!at.isValid())
        return;
    MoveTo(at.row());
    m_lastKnown = m_current;
}

void CHistoryListBox::mouseReleaseEvent(QMouseEvent* event) {
    // A release on another entry ends a drag over the list; without a press in the list first
    // it does nothing.
    if (event->button() != Qt::LeftButton || m_lastKnown < 0)
        return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && at.row() != m_current)
        MoveTo(at.row());
    m_lastKnown = -1;
}


CHistoryPageDlg::CHistoryPageDlg(QWidget* parent) : QWidget(parent), m_list(new CHistoryListBox(this)) {
    PageLayout(this)->addWidget(m_list);
}

// ---- Layers -----------------------------------------------------------------------------------

CLayerListBox::CLayerListBox(QWidget* parent) : CPanelListBox(QStringLiteral("LayerList"), parent) {
    setFont(CMyTabCtrl::TabFont(kFontPixels));
    setItemDelegate(new LayerRowDelegate(this));
}

void CLayerListBox::Fill(const CTessaronDoc* doc) {
    clear();
    if (!doc)
        return;
    const CImageManager& mgr = doc->GetImageManager();
    int row = 0;
    int selected = -1;
    bool thumbsDrawn = true;
    for (int i = 0; i < mgr.GetLayerCount(); ++i) {
        const CQlvLayer* layer = mgr.GetLayer(i);
        if (!layer || !layer->IsLive())
            continue;
        auto* item = new QListWidgetItem(layer->m_strName, this); // a copy of the name
        item->setData(VisibleRole, layer->m_bVisible);
        int lock = NoLock;
        if (layer->GetKind() == CQlvLayer::kVectorLayer || row == 0)
            lock = GreyLock;
        else if (layer->m_bLocked)
            lock = BlackLock;
        item->setData(LockRole, lock);
        item->setData(LayerIndexRole, i);
        thumbsDrawn = SetThumbnail(item, layer) && thumbsDrawn;
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (i == mgr.m_nActiveLayer)
            selected = row;
        ++row;
    }
    if (selected >= 0)
        setCurrentRow(selected);
    if (!thumbsDrawn)
        DrawThumbnailsWhenFree();
}

int CLayerListBox::LayerOfRow(const CTessaronDoc& doc, int row) {
    if (row < 0)
        return -1;
    const CImageManager& mgr = doc.GetImageManager();
    int live = 0;
    int last = -1;
    for (int i = 0; i < mgr.GetLayerCount(); ++i) {
        const CQlvLayer* layer = mgr.GetLayer(i);
        if (!layer || !layer->IsLive())
            continue;
        if (live++ == row)
            return i;
        last = i;
    }
    return last;
}

int CLayerListBox::ThumbnailLevel(const CRasterImage& image) {
    const CImgData* data = image.GetChannelCount() > 0 ? image.GetImgData(0) : nullptr;
    if (!data || data->GetLevelCount() == 0)
        return -1;
    for (int k = 0; k < data->GetLevelCount(); ++k)
        if (data->LevelWidth(k) <= 2 * kThumbSize && data->LevelHeight(k) <= 2 * kThumbSize)
            return k;
    return data->GetLevelCount() - 1;
}

QImage CLayerListBox::Thumbnail(const CQlvLayer& layer) {
    if (layer.GetKind() != CQlvLayer::kImageLayer)
        return {};
    const CRasterImage* image = static_cast<const CImageLayer&>(layer).GetRasterImage(0);
    const int level = image ? ThumbnailLevel(*image) : -1;
    if (level < 0)
        return {};
    const CImgData* data = image->GetImgData(0);
    return image->RenderLevel(level, PlxRect{0, 0, data->LevelWidth(level), data->LevelHeight(level)});
}

void CLayerListBox::ToggleVisible(CTessaronView* view, int index) {
    CTessaronDoc* doc = view->GetDocument();
    CImageManager& mgr = doc->GetImageManager();
    CQlvLayer* layer = mgr.GetLayer(index);
    if (!layer)
        return;
    layer->m_bVisible = !layer->m_bVisible;
    // The canvas spans the visible layers: it and everything sized by it follow.
    mgr.SetMaxCanves();
    view->UpdateScrollSizes();
    if (CMainFrameBase* frame = GetMainFrame())
        frame->UpdateNavigator(doc, doc->CanvasWidth(), doc->CanvasHeight());
    view->InvalidateLayers();
}

void CLayerListBox::ToggleLock(CTessaronDoc* doc, int row, int index) {
    CQlvLayer* layer = doc->GetImageManager().GetLayer(index);
    // The background and vector layers have no lock of their own.
    if (!layer || row == 0 || layer->GetKind() != CQlvLayer::kImageLayer)
        return;
    layer->m_bLocked = !layer->m_bLocked;
}

void CLayerListBox::Activate(CTessaronView* view, int index) {
    CImageManager& mgr = view->GetDocument()->GetImageManager();
    if (index < 0 || index >= mgr.GetLayerCount() || index == mgr.m_nActiveLayer)
        return;
    // The vector selection belongs to the layer that was active: it goes with the change.
    if (CViewVectorTool* tool = view->VectorTool())
        tool->Tool().DeselectAll();
    mgr.m_nActiveLayer = index;
    // Only the active image layer shows its selection.
    for (int i = 0; i < mgr.GetLayerCount(); ++i)
        if (CQlvLayer* layer = mgr.GetLayer(i); layer && layer->GetKind() == CQlvLayer::kImageLayer)
            layer->SetRegionState(i == index ? 1 : 0);
    if (CViewVectorTool* tool = view->VectorTool())
        tool->Tool().DeselectAll();
    view->InvalidateLayers();
}

void CLayerListBox::RefreshThumbnails(const CTessaronDoc* doc) {
    const CImageManager* mgr = doc ? &doc->GetImageManager() : nullptr;
    bool drawn = true;
    for (int row = 0; row < count(); ++row) {
        const CQlvLayer* layer = mgr ? mgr->GetLayer(item(row)->data(LayerIndexRole).toInt()) : nullptr;
        drawn = SetThumbnail(item(row), layer) && drawn;
    }
    if (!drawn)
        DrawThumbnailsWhenFree();
}

bool CLayerListBox::SetThumbnail(QListWidgetItem* row, const CQlvLayer* layer) {
    CRasterImage::NoWait noWait;
    const QImage thumb = layer ? Thumbnail(*layer) : QImage();
    if (noWait.Deferred())
        return false;
    row->setData(ThumbRole, thumb);
    return true;
}

void CLayerListBox::DrawThumbnailsWhenFree() {
    ++m_thumbsDeferred;
    CRasterImage::NoWait::WhenFree(this, [this] { RefreshThumbnails(ActiveDoc()); });
}

void CLayerListBox::StartRename(int row) {
    if (QListWidgetItem* it = item(row); it && ActiveDoc() && state() != EditingState)
        editItem(it);
}

void CLayerListBox::CommitRename(int row, const QString& name) {
    CTessaronView* view = nullptr;
    CTessaronDoc* doc = ActiveDoc(&view);
    if (!doc || row < 0 || row >= count())
        return;
    const int layer = item(row)->data(LayerIndexRole).toInt();
    // The list is refilled after the editor has gone.
    QTimer::singleShot(0, this, [view = QPointer<CTessaronView>(view), layer, name] {
        if (view && GetActiveTessaronView() == view)
            layeredits::RenameLayer(view, layer, name);
    });
}

void CLayerListBox::MoveRow(int row, int direction) {
    CTessaronView* view = nullptr;
    if (!ActiveDoc(&view) || row < 0 || row >= count())
        return;
    layeredits::MoveLayer(view, item(row)->data(LayerIndexRole).toInt(), direction);
}

QMenu* CLayerListBox::OpenRowMenu(int row, const QPoint& globalPos) {
    CTessaronView* view = nullptr;
    if (!ActiveDoc(&view) || row < 0 || row >= count())
        return nullptr;
    const int layer = item(row)->data(LayerIndexRole).toInt();
    const bool chinese = GetLanguage() == 0;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("LayerRowMenu"));
    QAction* rename = menu->addAction(chinese ? QString::fromUtf16(u"重命名") : QStringLiteral("Rename"));
    rename->setObjectName(QStringLiteral("RenameLayer"));
    QAction* up = menu->addAction(chinese ? QString::fromUtf16(u"上移一层") : QStringLiteral("Move up"));
    up->setObjectName(QStringLiteral("MoveLayerUp"));
    up->setEnabled(layeredits::CanMoveLayer(view, layer, +1));
    QAction* down = menu->addAction(chinese ? QString::fromUtf16(u"下移一层") : QStringLiteral("Move down"));
    down->setObjectName(QStringLiteral("MoveLayerDown"));
    down->setEnabled(layeredits::CanMoveLayer(view, layer, -1));
    connect(rename, &QAction::triggered, this, [this, row] { StartRename(row); });
    // The rows are in the order of the layers: up is towards the top of the layer stack.
    connect(up, &QAction::triggered, this, [this, row] { MoveRow(row, +1); });
    connect(down, &QAction::triggered, this, [this, row] { MoveRow(row, -1); });
    m_rowMenu = menu;
    menu->popup(globalPos);
    return menu;
}

void CLayerListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a name renames the layer; elsewhere it counts as a press.
    const QPoint at = event->position().toPoint();
    const QModelIndex idx = indexAt(at);
    CTessaronView* view = nullptr;
    if (event->button() == Qt::LeftButton && idx.isValid() && at.x() >= kLockRight && ActiveDoc(&view) &&
        !view->m_bLButtonDown) {
        StartRename(idx.row());
        return;
    }
    mousePressEvent(event);
}

void CLayerListBox::mousePressEvent(QMouseEvent* event) {
    m_pressedOnName = false;
    CTessaronView* view = nullptr;
    CTessaronDoc* doc = ActiveDoc(&view);
    if (event->button() == Qt::RightButton && doc && !view->m_bLButtonDown) {
        const QModelIndex idx = indexAt(event->position().toPoint());
        if (idx.isValid())
            OpenRowMenu(idx.row(), event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !doc || view->m_bLButtonDown)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex idx = indexAt(at);
    if (!idx.isValid())
        return; // below the last row
    const int row = idx.row();
    const int layer = LayerOfRow(*doc, row);
    if (at.x() < kEyeRight)
        ToggleVisible(view, layer);
    else if (at.x() < kLockRight)
        ToggleLock(doc, row, layer);
    else {
        Activate(view, layer);
        m_pressedOnName = true;
        // On a grey image the colours become greys.
        CColorPageDlg::GreyColoursForGreyLayer(CToolSettings::Program());
    }
    emit layersClicked();
}

void CLayerListBox::mouseReleaseEvent(QMouseEvent* event) {
    // A drag from one name to another ends with the second layer active.
    CTessaronView* view = nullptr;
    CTessaronDoc* doc = ActiveDoc(&view);
    const bool onName = m_pressedOnName;
    m_pressedOnName = false;
    if (event->button() != Qt::LeftButton || !doc || !onName)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex idx = indexAt(at);
    if (!idx.isValid() || at.x() < kLockRight)
        return;
    Activate(view, LayerOfRow(*doc, idx.row()));
    emit layersClicked();
}


CLayerPageDlg::CLayerPageDlg(QWidget* parent)
    : QWidget(parent), m_list(new CLayerListBox(this)), m_opacity(new QSpinBox(this)), m_thumbTimer(new QTimer(this)) {
    m_thumbTimer->setSingleShot(true);
    m_thumbTimer->setInterval(0);
    connect(m_thumbTimer, &QTimer::timeout, this, [this] { m_list->RefreshThumbnails(ActiveDoc()); });
    m_opacityRow = new QWidget(this);
    m_opacityRow->setObjectName(QStringLiteral("OpacityRow"));
    auto* row = new QHBoxLayout(m_opacityRow);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(3);
    row->addStretch(1);
    row->addWidget(new QLabel(GetQString(112), m_opacityRow));
    m_opacity->setParent(m_opacityRow);
    m_opacity->setObjectName(QStringLiteral("OpacityBox"));
    m_opacity->setRange(0, 255); // values outside the range cannot be entered
    // Only a click gives the field the keys: the panel coming to the front does not.
    m_opacity->setFocusPolicy(Qt::ClickFocus);
    m_opacity->setValue(255);
    m_opacity->setEnabled(false);
    row->addWidget(m_opacity);
    QVBoxLayout* layout = PageLayout(this);
    layout->addWidget(m_opacityRow);
    layout->addWidget(m_list);
    m_strip = new QWidget(this);
    layout->addWidget(m_strip);
    connect(m_opacity, &QSpinBox::valueChanged, this, &CLayerPageDlg::OnOpacityChanged);
    // After a click the frame refills the page, so that everything it keeps of the list follows.
    connect(m_list, &CLayerListBox::layersClicked, this, [this] {
        CTessaronDoc* doc = ActiveDoc();
        if (CMainFrameBase* frame = GetMainFrame(); frame && doc)
            frame->UpdateLayerList(doc->LayerListItems(), doc->ActiveLayerIndex());
        else
            Fill(doc);
    });
}

QPixmap CLayerPageDlg::ButtonStrip() {
    // Six pictures of 11 x 11 side by side: new vector layer, delete vector layer, delete image
    // layer, add, move and show control points.
    QPixmap strip(6 * kButtonPicture, kButtonPicture);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    const QColor ink(0, 0, 0), navy(0, 0, 128), red(128, 0, 0);
    auto sheet = [&](int x) {
        p.setPen(ink);
        p.setBrush(Qt::white);
        p.drawRect(x + 1, 1, 7, 8);
    };
    sheet(0); // a sheet with a plus
    p.setPen(navy);
    p.drawLine(3, 5, 7, 5);
    p.drawLine(5, 3, 5, 7);
    sheet(11); // a sheet with a cross
    p.setPen(red);
    p.drawLine(14, 3, 18, 7);
    p.drawLine(14, 7, 18, 3);
    p.setPen(ink); // a bin for the image layer
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(24, 3, 6, 7);
    p.drawLine(23, 2, 31, 2);
    p.drawLine(26, 1, 28, 1);
    auto cross = [&](int x) {
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(x + 2, 2, 6, 6);
        p.drawLine(x + 5, 0, x + 5, 10);
        p.drawLine(x, 5, x + 10, 5);
    };
    cross(33); // add: the mark alone
    cross(44); // move: the mark with a red arrowhead
    p.setPen(red);
    p.drawLine(52, 8, 54, 10);
    p.drawLine(54, 8, 54, 10);
    p.setPen(navy); // show: three marks
    for (QPoint c : {QPoint(57, 2), QPoint(63, 4), QPoint(59, 8)}) {
        p.drawLine(c.x() - 1, c.y(), c.x() + 1, c.y());
        p.drawLine(c.x(), c.y() - 1, c.x(), c.y() + 1);
    }
    return strip;
}

void CLayerPageDlg::AttachCommands(CCommandRegistry* commands) {
    // Command, face and tooltip string.
    struct Button {
        int id;
        const char* face;
        int tip;
    };
    static constexpr Button kButtons[] = {{cmd::NewVectorLayer, "+", 121},      {cmd::DeleteVectorLayer, "x", 122},
                                          {cmd::DeleteImageLayer, "#", 392},    {cmd::AddControlPoint, "\u2316", 70},
                                          {cmd::MoveControlPoint, "\u2725", 72}, {cmd::ShowControlPoints, "?", 73}};
    const QPixmap pictures = ButtonStrip();
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    for (const Button& b : kButtons) {
        auto* button = new QToolButton(m_strip);
        button->setObjectName(QStringLiteral("LayerCommand%1").arg(b.id));
        // The button's picture from the strip; the face text names it for accessibility.
        const int i = int(&b - kButtons);
        button->setIcon(pictures.copy(i * kButtonPicture, 0, kButtonPicture, kButtonPicture));
        button->setIconSize(QSize(kButtonPicture, kButtonPicture));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAccessibleName(QString::fromUtf8(b.face));
        button->setToolTip(GetQString(b.tip));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        QAction* action = commands->Action(b.id);
        if (!action)
            continue;
        auto follow = [button, action] {
            button->setEnabled(action->isEnabled());
            button->setCheckable(action->isCheckable());
            button->setChecked(action->isChecked());
        };
        follow();
        connect(action, &QAction::changed, button, follow);
        connect(button, &QToolButton::clicked, this, [commands, id = b.id] { commands->Execute(id); });
    }
    row->addStretch(1);
}

void CLayerPageDlg::PutOpacityBeside(QTabWidget* tabs) {
    if (!tabs)
        return;
    // As high as the strip: a small font.
    QFont small = m_opacityRow->font();
    small.setPixelSize(11);
    m_opacityRow->setFont(small);
    m_opacity->setFixedHeight(tabs->tabBar()->sizeHint().height());
    tabs->setCornerWidget(m_opacityRow, Qt::TopRightCorner);
    m_opacityRow->show();
}

void CLayerPageDlg::ScheduleThumbnails() {
    m_thumbTimer->start();
}

QToolButton* CLayerPageDlg::CommandButton(int commandId) const {
    return m_strip->findChild<QToolButton*>(QStringLiteral("LayerCommand%1").arg(commandId));
}

void CLayerPageDlg::Fill(const CTessaronDoc* doc) {
    m_filling = true;
    m_list->Fill(doc);
    const CQlvLayer* active = doc ? doc->GetImageManager().GetActiveLayer() : nullptr;
    const bool image = active && active->GetKind() == CQlvLayer::kImageLayer;
    m_opacity->setEnabled(image);
    if (image)
        m_opacity->setValue(active->m_nOpacity);
    m_filling = false;
}

void CLayerPageDlg::OnOpacityChanged(int value) {
    if (m_filling)
        return;
    CTessaronView* view = nullptr;
    CTessaronDoc* doc = ActiveDoc(&view);
    CQlvLayer* active = doc ? doc->GetImageManager().GetActiveLayer() : nullptr;
    if (!active || active->GetKind() != CQlvLayer::kImageLayer || active->m_nOpacity == value)
        return;
    active->m_nOpacity = value;
    doc->SetModifiedFlag(true);
    view->InvalidateLayers();
    // The navigator's overview shows the layers as blended: it is drawn again.
    if (CMainFrameBase* frame = GetMainFrame())
        frame->UpdateNavigator(doc, doc->CanvasWidth(), doc->CanvasHeight());
}

// ---- Tabs -------------------------------------------------------------------------------------

QTabWidget* BuildPanelTabs(QWidget* body, const QList<QPair<int, QWidget*>>& pages) {
    auto* tabs = new CMyTabCtrl(body);
    for (const auto& [title, page] : pages)
        tabs->addTab(page, GetQString(title));
    // Each insertion selects its tab; the panel opens on the first. Tabs that do not fit the
    // panel's strip bring the arrows and the tips.
    tabs->setCurrentIndex(0);
    tabs->SetAutoArrows(true);
    PageLayout(body)->addWidget(tabs);
    return tabs;
}
