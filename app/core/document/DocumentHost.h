// What a document needs of the program around it, as two small interfaces, so that documents,
// their commands and their undo run without widgets and tests answer every question:
//   IDocumentHost  the program (one per run): messages, file choice, the question when a
//                  modified document closes, progress reports, the wait cursor, the layer,
//                  history and navigator panels, recent files, the undo folder and counter;
//   IDocumentView  the document's view: zoom, repaints and the modes that block file commands.
// The GUI's main frame is the host and the view widget implements IDocumentView; without a host
// nothing is shown, questions are answered Cancel and choices are empty.
#pragma once

#include "PlxRaster.h"
#include "PlximTypes.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class CTessaronDoc;

// Answers of a message: OK or Cancel.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// One entry of a document's layer list as the layer panel shows it.
struct LayerListItem {
    QString name;
    bool removed = false;
};

// The answer when a modified document closes.
enum class DocCloseAnswer { Save, Discard, Cancel };

// The progress of one long operation; destroying it ends the report.
class IProgressReport {
public:
    virtual ~IProgressReport() = default;
    virtual void SetRange(int lower, int upper, int step) = 0;
    virtual void StepIt() = 0;
};

class IDocumentHost {
public:
    virtual ~IDocumentHost() = default;

    // Shows a message; IDOK or IDCANCEL (information messages ignore the answer).
    virtual int Message(const QString& text) = 0;
    // Save As: the default name and the 1-based filter index (may be changed); the chosen path,
    // empty when cancelled.
    virtual QString ChooseSaveAsPath(const QString& defaultName, int& filterIndex) = 0;
    // Load new layer: the chosen path, empty when cancelled.
    virtual QString ChooseLayerFile() = 0;
    // The question when a modified document closes.
    virtual DocCloseAnswer AskSaveChanges(const CTessaronDoc& doc) = 0;
    // A progress report of maximum steps (null: none shown).
    virtual std::unique_ptr<IProgressReport> BeginProgress(const QString& text, int maximum) = 0;
    // Shows (true) and ends (false) the wait cursor; calls nest.
    virtual void WaitCursor(bool) {}

    // Panels: the document's layer list with its active index, its history names with the
    // entry in effect, the navigator (null document: none). Hosts show only the active
    // document's.
    virtual void LayerListChanged(CTessaronDoc&, const QList<LayerListItem>&, int) {}
    virtual void HistoryChanged(CTessaronDoc&, const QStringList&, int) {}
    virtual void NavigatorChanged(CTessaronDoc&) {}
    // The document is closing: panels that show it empty.
    virtual void DocumentClosing(CTessaronDoc&) {}
    // A file was written or chosen as the document's: it goes into the recent-file list.
    virtual void AddToRecentFiles(const QString&) {}

    // The undo folder of new documents (empty: the per-user default), the program-wide counter
    // that numbers undo files (null: each history numbers its own), and the tool box's
    // background colour (File > New fills with it on request).
    virtual QString UndoFolder() const { return QString(); }
    virtual int* UndoFileCounter() { return nullptr; }
    virtual COLORREF BackgroundColour() const { return 0xFFFFFF; }
};

// The host of the run, or null.
IDocumentHost* GetDocumentHost();
// Installs the host (null removes it); returns the one it replaces.
IDocumentHost* SetDocumentHost(IDocumentHost* host);
// Shows a message through the host; IDCANCEL without one.
int HostMessage(const QString& text);
// Shows or ends the wait cursor through the host, when there is one.
void HostWaitCursor(bool on);

// One replaceable hook per type for the document's commands (file choices, questions, the writer):
// empty until the program or a test installs one.
template <class Hook>
Hook& DocHook() {
    static Hook hook;
    return hook;
}

class IDocumentView {
public:
    virtual ~IDocumentView() = default;
    virtual double Zoom() const = 0;
    // The document's size or content changed: scroll sizes follow and everything repaints.
    virtual void DocumentChanged() = 0;
    // The canvas size changed: scroll sizes follow.
    virtual void CanvasSizeChanged() = 0;
    // A rectangle of canvas pixels (may be fractional) changed and must repaint.
    virtual void InvalidateImageRect(const QRectF& image) = 0;
    // What the view paints over its picture (selection marks, tool feedback) must repaint; no
    // layer renders.
    virtual void OverlayChanged() {}
    // Modes of the view during which some file commands are disabled.
    virtual bool InFreeTransform() const = 0;
    virtual bool InCropMode() const = 0;
    // Undo and redo of control-point steps: the view's rectification points follow
    // (layer number = layer index + 1).
    virtual void ControlPointAdded(int, PlxPoint) {}
    virtual void ControlPointRemoved(int, bool) {}
    virtual void ControlPointMoved(int, int, PlxPoint) {}
};
