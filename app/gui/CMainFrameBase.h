// What the views and dialogs use of the main frame: its public cells (undo folder and undo-file
// counter) and the update methods through which they refresh the panels. The tool state (tool,
// cursor, colours, line width, text font) is the program's CToolSettings. It is also the documents' host (DocumentHost.h): their messages, file
// dialogs, progress bars and panel updates come here while the frame exists. The shell's
// CMainFrame derives from it; GetMainFrame() gives the one frame of the run (null when there is
// none).
#pragma once

#include "document/DocumentHost.h"
#include "PlxRaster.h"
#include "PlximTypes.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>

class CTessaronDoc;
class CTessaronView;

class CMainFrameBase : public QMainWindow, public IDocumentHost {
    Q_OBJECT
public:
    explicit CMainFrameBase(QWidget* parent = nullptr);
    ~CMainFrameBase() override;

    // Panel and status updates called by documents, views and dialogs.
    virtual void UpdateLayerList(const QList<LayerListItem>& layers, int activeIndex);
    virtual void UpdateHistoryList(const QStringList& names, int position);
    virtual void UpdateNavigator(CTessaronDoc* doc, int canvasWidth, int canvasHeight);
    virtual void UpdateCoordGeo();
    virtual void SetStatusText(const QString& text);
    virtual void ShowOptionBars(bool show);
    // Releases the tool box's buttons: no tool, cursor 0, the change announced (a text entry
    // finishes, the vector selection goes). Without a tool box only the tool settings change.
    virtual void ResetToolButtons() { ReleaseTool(); }
    // The tool settings' part of it.
    static void ReleaseTool();
    // Whether the colour page edits the background colour (else the foreground colour).
    virtual bool EditsBackgroundColour() const { return false; }
    // Enables or disables the three floating panels (disabled while a transform is pending).
    virtual void EnablePanels(bool) {}
    virtual void OnViewInitialUpdate() {}
    // The zoom slider of the navigator page shows the factor; with apply it also sets the active
    // view's zoom. The view calls it without apply after each change of its zoom.
    virtual void SetZoomSlider(double zoom, bool apply);
    // The navigator page moves its view rectangle to the view's scroll position.
    virtual void SyncNavigator(int scrollX, int scrollY);
    // The coordinate page shows a canvas pixel under the view's cursor (with a copy of the
    // document's georeferencing record) and the status bar's first pane takes its text.
    virtual void ShowCoordPoint(const GEODataStructure&, int, int) {}
    // The widget of a status-bar pane (0: the message pane), null when there is none.
    virtual QWidget* StatusPane(int) const { return nullptr; }
    virtual void SetMenuTexts() {}
    // The active document and view (null when none).
    virtual CTessaronDoc* ActiveDocument() const { return nullptr; }
    virtual CTessaronView* ActiveView() const { return nullptr; }

    // The documents' host.
    int Message(const QString& text) override;
    QString ChooseSaveAsPath(const QString& defaultName, int& filterIndex) override;
    QString ChooseLayerFile() override;
    DocCloseAnswer AskSaveChanges(const CTessaronDoc& doc) override;
    std::unique_ptr<IProgressReport> BeginProgress(const QString& text, int maximum) override;
    void WaitCursor(bool on) override;
    void LayerListChanged(CTessaronDoc& doc, const QList<LayerListItem>& layers, int active) override;
    void HistoryChanged(CTessaronDoc& doc, const QStringList& names, int position) override;
    void NavigatorChanged(CTessaronDoc& doc) override;
    void DocumentClosing(CTessaronDoc& doc) override;
    void AddToRecentFiles(const QString& path) override;
    QString UndoFolder() const override { return m_strUndoPath; }
    int* UndoFileCounter() override { return &m_nUndoFileNumber; }
    COLORREF BackgroundColour() const override;

    // What the layer panel and the history panel show after the last update (seams for the
    // panels and for tests): the listed names and the selected row, -1 for none.
    const QStringList& LayerListNames() const { return m_layerNames; }
    int LayerListSelection() const { return m_layerSelection; }
    const QStringList& HistoryListNames() const { return m_historyNames; }
    int HistoryListSelection() const { return m_historySelection; }
    // What the zoom slider and the navigator were last given (seams for the panels and tests).
    double ZoomSliderValue() const { return m_dSliderZoom; }
    QPoint NavigatorScroll() const { return m_navigatorScroll; }

    // Cells read and written directly by other parts.
    QString m_strUndoPath; // ends with "/"
    int m_nUndoFileNumber = 0;

protected:
    QStringList m_layerNames;
    int m_layerSelection = -1;
    QStringList m_historyNames;
    int m_historySelection = -1;
    double m_dSliderZoom = 1.0;
    QPoint m_navigatorScroll;
};

// The main frame of the run, or null.
CMainFrameBase* GetMainFrame();
// The view of the active document window; null without a main frame, an active window or a view.
CTessaronView* GetActiveTessaronView();
