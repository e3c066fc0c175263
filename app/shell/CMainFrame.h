// The main window: document area, menus relabelled from the string tables, status bar, empty
// places for the tool box and the three panels, and the Window, Settings and Help commands.
#pragma once

#include "CDocManager.h"
#include "CMainFrameBase.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>

class CColorPageDlg;
class QKeyEvent;
class CParamDlg;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class CCommandRegistry;
class CToolBoxDlg;
class CHistoryPageDlg;
class CNavigatorDlg;
class CCoordInfoDlg;
class CLayerPageDlg;
class COptionBarStrip;

class CMainFrame : public CMainFrameBase {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    CCommandRegistry* Commands() const { return m_commands; }
    QMdiArea* MdiArea() const { return m_mdiArea; }
    // Connects the document manager: its documents decide which menu is shown and route commands.
    void SetDocManager(CDocManager* docs);
    CDocManager* DocManager() const { return m_docs; }

    // Relabels the menu shown without documents / the document menu in the current language.
    void SetStartMenuTexts();
    void SetMenuTexts() override;
    // Which menu the bar shows: 128 without documents, 129 with.
    int CurrentMenuId() const { return m_currentMenu; }
    const QList<QMenu*>& MenuBarMenus(int menuId) const;

    // Refreshes the panels, menus and title for the document of the activated child frame.
    void OnChildActivate(bool activate, QMdiSubWindow* activated, QMdiSubWindow* deactivated);

    CTessaronDoc* ActiveDocument() const override;
    CTessaronView* ActiveView() const override;
    void SetStatusText(const QString& text) override;
    QString StatusText() const;
    QWidget* StatusPane(int index) const override;
    void ShowOptionBars(bool show) override;
    void ResetToolButtons() override;
    bool EditsBackgroundColour() const override;
    void EnablePanels(bool on) override;
    // The history and layer pages follow the active document.
    void UpdateLayerList(const QList<LayerListItem>& layers, int activeIndex) override;
    void UpdateHistoryList(const QStringList& names, int position) override;
    // The panels' places in the profile: written when the frame closes, read at the start. A
    // place that is on no screen is replaced by the panel's reset place on the main window's.
    void SavePanelPlaces();
    void RestorePanelPlaces();
    // Where Window > Reset panels puts a panel (0..2): along the right edge of the main
    // window's screen.
    QRect PanelResetPlace(int index) const;
    CHistoryPageDlg* HistoryPage() const { return m_historyPage; }
    // The navigator and coordinate pages follow the active document and view.
    CNavigatorDlg* NavigatorPage() const { return m_navigatorPage; }
    CCoordInfoDlg* CoordPage() const { return m_coordPage; }
    void UpdateNavigator(CTessaronDoc* doc, int canvasWidth, int canvasHeight) override;
    void UpdateCoordGeo() override;
    void SetZoomSlider(double zoom, bool apply) override;
    void SyncNavigator(int scrollX, int scrollY) override;
    void ShowCoordPoint(const GEODataStructure& geo, int x, int y) override;
    CLayerPageDlg* LayerPage() const { return m_layerPage; }

    // The tool box and the places of the three floating panels (navigator and coordinates,
    // history and colours, layers), filled by the panel code.
    CToolBoxDlg* ToolBox() const { return m_toolBox; }
    // The tool-option strip under the menus.
    COptionBarStrip* OptionBars() const { return m_optionBars; }
    QWidget* ToolBoxPlace() const;
    CParamDlg* NavigatorPanel() const { return m_panels[0]; }
    CParamDlg* HistoryPanel() const { return m_panels[1]; }
    CParamDlg* LayerPanel() const { return m_panels[2]; }

    // Window, Settings and Help commands.
    void OnHidePanels();
    void OnShowPanels();
    void OnResetPanels();
    void OnTogglePanel(int index);
    void OnHistoryFilePath();
    void OnOnlineHelp();
    void ArrangeIcons();

    // The path of the online help file beside the executable.
    static QString HelpFilePath();
    // Seams: the folder chooser of the history-file-path command (returns an empty string when
    // cancelled) and the opener of the help file.
    using FolderChooser = std::function<QString(const QString& start)>;
    static FolderChooser SetFolderChooser(FolderChooser chooser);
    using UrlOpener = std::function<bool(const QUrl& url)>;
    static UrlOpener SetUrlOpener(UrlOpener opener);

    // Reads the undo folder from the profile; an empty, missing or unwritable folder is replaced
    // by the per-user default (and an empty value is written back).
    void LoadUndoFolder();

    // Refreshes the title: the program name, then the active document's title.
    void UpdateTitle();

    // Keyboard: the frame sees every key press meant for it, its tool box, panels and document
    // windows (none while a modal window or a menu is open). F1 opens the help; a key with an
    // entry in the shortcut table runs its command once per press (never on auto-repeat or
    // release); a letter without Ctrl or Alt selects a tool. While a text field or an in-place
    // text entry of a view has the keys, only F1 acts.
    // Runs the shortcut of a key with modifiers; true when the key has an entry.
    bool TranslateShortcut(int key, Qt::KeyboardModifiers modifiers);
    // A typed tool letter; true when it selected a tool.
    bool OnKeyDown(int letter);
    // The status-bar prompt of the menu item under the mouse; 0 clears it.
    void OnMenuSelect(int commandId);
    // True when the widget with the keys is a text field (line, text or number edit).
    static bool IsTextField(const QWidget* widget);
    // The tool commands (the flyout entries' ids) form this exclusive group of the registry:
    // running one selects its tool, and the current tool's command is checked.
    static constexpr int kToolGroup = 1;

signals:
    // Emitted when another start of the program asked this one to come to the front.
    void raisedByOtherInstance();

public slots:
    void RaiseFromOtherInstance();

protected:
    // Closing the frame first closes every document window; one that refuses keeps the frame.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void RegisterFrameCommands();
    void ShowMenuBar(int menuId);
    void OnDocumentsChanged();
    void RefreshRecentMenu();
    void ConnectPrompts(QMenu* menu);
    void RegisterToolCommands();
    void ShowToolWindows();
    bool IsKeyForFrame(QObject* receiver) const;
    // A key at a text field of the option strip or a panel that goes to the frame's table: a
    // modified key the field does not edit with. Enter and Esc stay with the field and then
    // return the keys to the active view.
    bool FieldLeavesKeyToFrame(QWidget* field, QKeyEvent* key);
    void UpdateKeyIndicators();

    CCommandRegistry* m_commands;
    QMdiArea* m_mdiArea;
    QPointer<CDocManager> m_docs;
    QLabel* m_paneText = nullptr;
    QList<QLabel*> m_indicators;
    CToolBoxDlg* m_toolBox = nullptr;
    COptionBarStrip* m_optionBars = nullptr;
    bool m_toolWindowsShown = false;
    CParamDlg* m_panels[3] = {nullptr, nullptr, nullptr};
    CHistoryPageDlg* m_historyPage = nullptr;
    CNavigatorDlg* m_navigatorPage = nullptr;
    CCoordInfoDlg* m_coordPage = nullptr;
    CLayerPageDlg* m_layerPage = nullptr;
    QList<QMenu*> m_menus128;
    QList<QMenu*> m_menus129;
    QMenu* m_colorConvertMenu = nullptr;
    QList<QMenu*> m_recentMenus;
    int m_currentMenu = 0;
    QPointer<QMdiSubWindow> m_previousChild;
    CColorPageDlg* m_colourPage = nullptr;
};
