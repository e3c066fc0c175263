// The history page and the layer page of the floating panels, and the tab strips that host them.
//
// CHistoryListBox lists the active document's history names (copies, never pointers into the
// document), the current step selected and the steps that can be redone greyed. A press on an
// entry moves the document one step at a time until that entry is current; a release on another
// entry (a drag over the list) moves on to it. Nothing moves while a gesture is in progress in
// the view or without an active document.
//
// CLayerListBox lists the live layers of the active document, row 0 the background, each row
// with its eye, its lock mark, a thumbnail drawn from a reduced level of its pixels and its
// name. A press in the eye column shows or hides the layer,
// in the lock column locks or unlocks an image layer (never the background), on the name makes
// the layer active. Presses below the last row do nothing. A double click on a name, or Rename
// in a row's right-button menu, edits the name in place; the menu also moves the layer up or
// down in the layer order.
#pragma once

#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class CQlvLayer;
class CRasterImage;
class CTessaronDoc;
class CTessaronView;
class CCommandRegistry;
class QSpinBox;
class QToolButton;
class QTabWidget;
class QMenu;
class QTimer;

// What both lists share: keys move nothing, a double click counts as a press, a move with the
// button held does not drag the selection.
class CPanelListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CPanelListBox(const QString& name, QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void keyPressEvent(QKeyEvent* event) override;
};

class CHistoryListBox : public CPanelListBox {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 17;
    static constexpr int kFontPixels = 15;
    explicit CHistoryListBox(QWidget* parent = nullptr);
    // The picture at the left of every entry (20 x 18).
    static const QPixmap& StepIcon();

    // Refills the list with copies of the names, the entry at the position selected (-1: none).
    void Fill(const QStringList& names, int position);
    // The entry shown current, -1 for none.
    int CurrentEntry() const { return m_current; }
    // Appends an entry, selects it and returns its index.
    int AddRecord(const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void AppendEntry(const QString& name);
    void MoveTo(int entry);
    void Repaint();

    int m_current = -1;
    int m_lastKnown = -1; // the entry current after the last press in the list, -1 before any
};

class CHistoryPageDlg : public QWidget {
    Q_OBJECT
public:
    explicit CHistoryPageDlg(QWidget* parent = nullptr);
    CHistoryListBox* List() const { return m_list; }

private:
    CHistoryListBox* m_list;
};

class CLayerListBox : public CPanelListBox {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kFontPixels = 15;
    // Columns: the eye below x 21, the lock mark below x 42, the name from x 50.
    static constexpr int kEyeRight = 21;
    static constexpr int kLockRight = 42;
    static constexpr int kThumbLeft = 44;
    static constexpr int kThumbSize = 18;
    static constexpr int kNameLeft = 66;
    // What a row shows in its lock column.
    enum LockMark { NoLock = 0, GreyLock = 1, BlackLock = 2 };
    enum Roles { VisibleRole = Qt::UserRole + 1, LockRole, LayerIndexRole, ThumbRole };

    explicit CLayerListBox(QWidget* parent = nullptr);

    // Refills the rows from the document's live layers (null: empty), the active layer selected.
    void Fill(const CTessaronDoc* doc);
    // The layer index of a row: counting only live layers; beyond the last such layer the last
    // layer, a negative row -1.
    static int LayerOfRow(const CTessaronDoc& doc, int row);
    // The reduced level of an image a thumbnail is drawn from: the largest level that is no
    // more than twice the thumbnail's size, else the smallest there is; -1 without pixels.
    static int ThumbnailLevel(const CRasterImage& image);
    // A layer's thumbnail from that level (null for a vector layer or a layer without pixels).
    static QImage Thumbnail(const CQlvLayer& layer);
    // Draws every row's thumbnail again from the document's layers (after their pixels changed).
    // Thumbnails are drawn without waiting for a worker that reads the pixels: a row whose
    // pixels cannot be read now keeps the picture it shows, and the rows are drawn again once
    // the workers let go.
    void RefreshThumbnails(const CTessaronDoc* doc);
    // Times a thumbnail was left to be drawn again once the workers let go.
    int ThumbnailDeferrals() const { return m_thumbsDeferred; }

    // Opens the name of a row for editing; what the editor holds when it closes renames it.
    void StartRename(int row);
    void CommitRename(int row, const QString& name);
    // Moves a row's layer one place up (+1) or down (-1) in the layer order.
    void MoveRow(int row, int direction);
    // The right-button menu of a row (Rename, Move up, Move down), opened at the point; the
    // menu open now, null when none.
    QMenu* OpenRowMenu(int row, const QPoint& globalPos);
    QMenu* RowMenu() const { return m_rowMenu; }

signals:
    // A click changed a layer or the active layer: the page refills.
    void layersClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ToggleVisible(CTessaronView* view, int layer);
    void ToggleLock(CTessaronDoc* doc, int row, int layer);
    void Activate(CTessaronView* view, int layer);
    // A row's thumbnail from its layer (null: none); false when the pixels could not be read
    // without waiting, the row keeping its picture.
    bool SetThumbnail(QListWidgetItem* row, const CQlvLayer* layer);
    void DrawThumbnailsWhenFree();
    bool m_pressedOnName = false;
    QPointer<QMenu> m_rowMenu;
    int m_thumbsDeferred = 0;
};

// The layer list under its opacity box. The box shows the active layer's opacity (0
// transparent .. 255 opaque) and is enabled only for an image layer; a change is drawn at once
// and marks the document modified (no undo step is recorded for it).
class CLayerPageDlg : public QWidget {
    Q_OBJECT
public:
    explicit CLayerPageDlg(QWidget* parent = nullptr);
    CLayerListBox* List() const { return m_list; }
    QSpinBox* OpacityBox() const { return m_opacity; }
    // Moves the opacity box with its label to the right of the panel's tab strip.
    void PutOpacityBeside(QTabWidget* tabs);
    // Refills the list and the opacity box from the document (null: empty, box disabled).
    void Fill(const CTessaronDoc* doc);
    // The strip of six buttons under the list: new vector layer, delete vector layer, delete
    // image layer, add, move and show control points. Each runs its menu command and takes
    // that command's enabled and checked states.
    void AttachCommands(CCommandRegistry* commands);
    QToolButton* CommandButton(int commandId) const;
    // The pictures of the six buttons, 11 x 11 each, left to right in the button order.
    static constexpr int kButtonPicture = 11;
    static QPixmap ButtonStrip();
    // The layers' pixels may have changed (a step recorded, undone or redone): the thumbnails
    // are drawn again once the events queued now have run.
    void ScheduleThumbnails();

private:
    void OnOpacityChanged(int value);
    CLayerListBox* m_list;
    QSpinBox* m_opacity;
    QWidget* m_opacityRow;
    QWidget* m_strip;
    QTimer* m_thumbTimer;
    bool m_filling = false;
};

// Puts a tab strip (a CMyTabCtrl) with the pages (string ids of their titles) into a panel's
// body, the first page selected.
QTabWidget* BuildPanelTabs(QWidget* body, const QList<QPair<int, QWidget*>>& pages);
