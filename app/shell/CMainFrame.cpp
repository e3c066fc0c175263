#include "CMainFrame.h"

#include "common/AppEnvironment.h"
#include "CColorPageDlg.h"
#include "CChildFrame.h"
#include "CDocManager.h"
#include "CEnhanceDialogs.h"
#include "CFolderBrowser.h"
#include "CMessageDlg.h"
#include "COptionBars.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "CGeometryCommands.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "CCoordInfoDlg.h"
#include "CNavigatorDlg.h"
#include "CPanelPages.h"
#include "CParamDlg.h"
#include "CToolBoxDlg.h"
#include "input/CToolSettings.h"
#include "common/StringTable.h"
#include "ViewCursors.h"
#include "ViewModesBinding.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

namespace {

// Text of a menu item: the string of its id plus the access key and shortcut shown after it.
struct ItemText {
    int command;
    int stringId;
    const char* suffix;
};

// Items of the document menu, and those of the menu without documents (same texts).
constexpr ItemText kItemTexts[] = {
    {cmd::FileNew, 10, "(&N)\tCtrl+N"},
    {cmd::FileOpen, 11, "(&O)\tCtrl+O"},
    {cmd::LoadNewLayer, 31, "(&L)\tCtrl+L"},
    {cmd::ImportVector, 32, "(&I)\tCtrl+I"},
    {cmd::ExportVector, 33, "(&E)\tCtrl+E"},
    {cmd::FileClose, 34, "(&W)\tCtrl+W"},
    {cmd::FileSave, 35, "(&S)\tCtrl+S"},
    {cmd::FileSaveAs, 36, "(&S)\tCtrl+Shift+S"},
    {cmd::FilePrint, 37, "(&P)\tCtrl+P"},
    {cmd::FilePrintPreview, 38, "(&P)\tShift+P"},
    {cmd::FilePrintSetup, 12, "(&P)\tCtrl+Shift+P"},
    {cmd::FileMru, 13, "(&R)\tShift+R"},
    {cmd::AppExit, 14, "(&Q)\tCtrl+Q"},
    {cmd::EditUndo, 39, "(&Z)\tCtrl+Z"},
    {cmd::EditRedo, 40, "(&Z)\tShift+Z"},
    {cmd::EditCopy, 41, "(&C)\tCtrl+C"},
    {cmd::EditPaste, 42, "(&V)\tCtrl+V"},
    {cmd::ZoomIn, 44, "(&+)\tCtrl++"},
    {cmd::ZoomOut, 43, "(&-)\tCtrl+-"},
    {cmd::Rotate, 45, "(&R)\tCtrl+R"},
    {cmd::FreeTransform, 46, "(&T)\tCtrl+T"},
    {cmd::CanvasSize, 47, "(&I)\tShift+I"},
    {cmd::ToGrey, 49, "(&G)\tCtrl+G"},
    {cmd::ToTrueColor, 50, "(&C)\tAlt+C"},
    {cmd::SelectAll, 51, "(&A)\tCtrl+A"},
    {cmd::Sharpen, 52, "(&S)\tShift+S"},
    {cmd::HueSaturation, 53, "(&H)\tShift+H"},
    {cmd::EdgeEnhance, 55, "(&E)\tShift+E"},
    {cmd::CurveStretch, 56, "(&C)\tShift+C"},
    {cmd::LinearStretch, 57, "(&L)\tShift+L"},
    {cmd::LogStretch, 59, "(&O)\tShift+O"},
    {cmd::Negative, 61, "(&N)\tShift+N"},
    {cmd::Equalize, 62, "(&Q)\tShift+Q"},
    {cmd::Adaptive, 63, "(&A)\tShift+A"},
    {cmd::NewLayer, 205, "(&N)"},
    {cmd::NewVectorLayer, 64, "(&V)\tAlt+V"},
    {cmd::DeleteVectorLayer, 65, "(&D)\tCtrl+D"},
    {cmd::DeleteImageLayer, 66, "(&D)\tAlt+D"},
    {cmd::AlternateShow, 67, "(&I)\tCtrl+Alt+I"},
    {cmd::ViewStatusBar, 17, ""},
    {cmd::ImageInfo, 68, "(&I)\tCtrl+Shift+I"},
    {cmd::MeasureParams, 287, "(&O)\tAlt+O"},
    {cmd::MeasureLength, 480, ""},
    {cmd::MeasureArea, 481, ""},
    {cmd::AddControlPoint, 69, "(&A)\tShift+Alt+A"},
    {cmd::MoveControlPoint, 71, "(&M)\tAlt+M"},
    {cmd::ShowControlPoints, 73, "(&I)\tShift+Alt+I"},
    {cmd::WindowCascade, 19, "(&U)\tAlt+U"},
    {cmd::WindowTile, 20, "(&H)\tCtrl+H"},
    {cmd::WindowArrange, 21, "(&I)\tAlt+I"},
    {cmd::ToggleNavigatorPanel, 22, ""},
    {cmd::ToggleHistoryPanel, 23, ""},
    {cmd::ToggleLayerPanel, 24, ""},
    {cmd::ShowPanels, 25, "(&P)\tAlt+P"},
    {cmd::HidePanels, 26, "(&P)\tShift+Alt+P"},
    {cmd::ResetPanels, 27, "(&R)\tShift+Alt+R"},
    {cmd::HistoryFilePath, 18, "(&S)\tCtrl+Alt+S"},
    {cmd::DeleteHistoryList, 74, "(&D)\tShift+D"},
    {cmd::OnlineHelp, 28, "\tF1"},
    {cmd::AppAbout, 29, "(&A)\tAlt+A"},
    {cmd::HistoryFilePathStart, 18, "(&U)\tCtrl+U"},
};

// Menu layouts: 0 is a separator, kColorConvert the colour-convert popup, kRecent the recent files.
constexpr int kSep = 0;
constexpr int kColorConvert = -1;
constexpr int kRecent = -2;

struct Popup {
    int titleString;
    std::initializer_list<int> items;
};

const Popup kMenu128[] = {
    {9, {cmd::FileNew, cmd::FileOpen, kSep, cmd::FilePrintSetup, kSep, kRecent, kSep, cmd::AppExit}},
    {4, {cmd::ViewStatusBar}},
    {7, {cmd::HistoryFilePathStart}},
    {6,
     {cmd::WindowCascade, cmd::WindowTile, cmd::WindowArrange, cmd::ToggleNavigatorPanel,
      cmd::ToggleHistoryPanel, cmd::ToggleLayerPanel, cmd::ShowPanels, cmd::HidePanels, cmd::ResetPanels}},
    {8, {cmd::OnlineHelp, cmd::AppAbout}},
};

const Popup kMenu129[] = {
    {9,
     {cmd::FileNew, cmd::FileOpen, cmd::LoadNewLayer, kSep, cmd::ImportVector, cmd::ExportVector, kSep,
      cmd::FileClose, cmd::FileSave, cmd::FileSaveAs, kSep, cmd::FilePrint, cmd::FilePrintPreview,
      cmd::FilePrintSetup, kSep, kRecent, kSep, cmd::AppExit}},
    {1,
     {cmd::EditUndo, cmd::EditRedo, kSep, cmd::EditCopy, cmd::EditPaste, cmd::ZoomIn, cmd::ZoomOut,
      cmd::Rotate, cmd::FreeTransform, cmd::CanvasSize, kColorConvert, cmd::SelectAll}},
    {2,
     {cmd::Sharpen, cmd::HueSaturation, cmd::EdgeEnhance, cmd::CurveStretch, cmd::LinearStretch,
      cmd::LogStretch, cmd::Negative, cmd::Equalize, cmd::Adaptive}},
    {3, {cmd::NewLayer, cmd::NewVectorLayer, kSep, cmd::DeleteVectorLayer, cmd::DeleteImageLayer, kSep, cmd::AlternateShow}},
    {4,
     {cmd::ViewStatusBar, kSep, cmd::ImageInfo, kSep, cmd::MeasureParams, cmd::MeasureLength, cmd::MeasureArea}},
    {5, {cmd::AddControlPoint, cmd::MoveControlPoint, cmd::ShowControlPoints}},
    {6,
     {cmd::WindowCascade, cmd::WindowTile, cmd::WindowArrange, cmd::ToggleNavigatorPanel,
      cmd::ToggleHistoryPanel, cmd::ToggleLayerPanel, cmd::ShowPanels, cmd::HidePanels, cmd::ResetPanels}},
    {7, {cmd::HistoryFilePath, cmd::DeleteHistoryList}},
    {8, {cmd::OnlineHelp, cmd::AppAbout}},
};

QString ItemLabel(const ItemText& t) {
    return GetQString(t.stringId) + QString::fromUtf8(t.suffix);
}

CMainFrame::FolderChooser& FolderChooserSeam() {
    static CMainFrame::FolderChooser chooser;
    return chooser;
}

CMainFrame::UrlOpener& UrlOpenerSeam() {
    static CMainFrame::UrlOpener opener;
    return opener;
}

// Panel rectangles: tool box at the left, the three panels at the right edge of the screen.
struct PanelRect {
    int left; // negative: counted from the right edge of the screen
    int top;
    int width;
    int height;
};
constexpr PanelRect kToolBoxRect{8, 70, 62, 316};
constexpr int kToolBoxStartLeft = 6;
// The colours a document view had when its window was last left.
constexpr const char* kForeProperty = "tessaronForeColour";
constexpr const char* kBackProperty = "tessaronBackColour";
constexpr PanelRect kPanelRects[3] = {{-177, 78, 174, 142}, {-177, 220, 174, 144}, {-177, 364, 174, 163}};

// The main window's screen, where the panels are placed.
QRect ScreenOf(const QWidget* w) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

CMainFrame::FolderChooser CMainFrame::SetFolderChooser(FolderChooser chooser) {
    FolderChooser old = std::move(FolderChooserSeam());
    FolderChooserSeam() = std::move(chooser);
    return old;
}

CMainFrame::UrlOpener CMainFrame::SetUrlOpener(UrlOpener opener) {
    UrlOpener old = std::move(UrlOpenerSeam());
    UrlOpenerSeam() = std::move(opener);
    return old;
}

CMainFrame::CMainFrame(QWidget* parent)
    : CMainFrameBase(parent), m_commands(new CCommandRegistry(this)), m_mdiArea(new QMdiArea(this)) {
    setObjectName(QStringLiteral("CMainFrame"));
    // The window handles no pointer event itself: the main window's own hover (the cursor over
    // the separators of its docks) is Qt's.
    CTessaronView::MarkHoverOnly(this);
    LoadUndoFolder();
    m_nUndoFileNumber = 0;

    setCentralWidget(m_mdiArea);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        OnChildActivate(w != nullptr, w, m_previousChild.data());
        m_previousChild = w;
    });

    // Status bar: pane 0 for messages and three key-indicator panes.
    m_paneText = new QLabel(this);
    statusBar()->addWidget(m_paneText, 1);
    // Key states are shown only where they can be read (UpdateKeyIndicators).
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setMinimumWidth(40);
        statusBar()->addPermanentWidget(label);
        m_indicators.append(label);
    }

    // The options of the current tool, in one strip under the menus.
    m_optionBars = new COptionBarStrip(CToolSettings::Program(), this);
    addToolBar(Qt::TopToolBarArea, m_optionBars);
    m_optionBars->SetDpiSource([this] {
        CTessaronView* view = ActiveView();
        return view ? view->logicalDpiX() : 0;
    });
    m_toolBox = new CToolBoxDlg(CToolSettings::Program(), this);
    connect(m_toolBox, &CToolBoxDlg::toolSelected, this, [this] {
        // A tool change ends a transform's hold on the panels and the active view's
        // control-point mode; the keys go back to the frame.
        for (CParamDlg* p : m_panels)
            p->setEnabled(true);
        if (CTessaronView* view = ActiveView(); view && view->Geometry())
            view->Geometry()->m_bCtrlPointMode = false;
        if (isVisible()) {
            activateWindow();
            setFocus();
        }
    });
    // The three floating panels, empty; the panel code fills their bodies.
    const QString panelNames[3] = {QStringLiteral("NavigatorPanel"), QStringLiteral("HistoryPanel"),
                                   QStringLiteral("LayerPanel")};
    for (int i = 0; i < 3; ++i)
        m_panels[i] = new CParamDlg(this, panelNames[i], QSize(kPanelRects[i].width, kPanelRects[i].height));
    // The first panel: Navigate and Coordinate information.
    m_navigatorPage = new CNavigatorDlg;
    m_coordPage = new CCoordInfoDlg;
    BuildPanelTabs(m_panels[0]->widget(), {{114, m_navigatorPage}, {115, m_coordPage}});
    // The second panel: History and Color; the third: Layer.
    m_historyPage = new CHistoryPageDlg;
    BuildPanelTabs(m_panels[1]->widget(), {{116, m_historyPage}, {117, m_colourPage = new CColorPageDlg(CToolSettings::Program())}});
    m_layerPage = new CLayerPageDlg;
    m_layerPage->PutOpacityBeside(BuildPanelTabs(m_panels[2]->widget(), {{111, m_layerPage}}));

    BuildMenus();
    RegisterFrameCommands();
    RegisterToolCommands();
    m_layerPage->AttachCommands(m_commands);
    ShowMenuBar(128);
    OnResetPanels();
    // The tool box starts a little left of the place Reset panels gives it.
    m_toolBox->move(ScreenOf(this).topLeft() + QPoint(kToolBoxStartLeft, kToolBoxRect.top));
    RestorePanelPlaces();
    UpdateTitle();
    UpdateKeyIndicators();
    qApp->installEventFilter(this);

    // The views show the cursors of the tools; every view gets its own modes (hand and zoom
    // tools) when its window first shows.
    InstallViewCursors(true);
    CToolSettings& tools = CToolSettings::Program();
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this, &tools] {
        if (CTessaronView* view = ActiveView()) {
            CViewModesBinding::Attach(view, tools);
            view->UpdateCursor();
        }
    });
}

CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
    InstallViewCursors(false);
    // Child windows go before the frame's own members: stop reacting to their signals first.
    disconnect(m_mdiArea, nullptr, this, nullptr);
    if (m_docs)
        disconnect(m_docs, nullptr, this, nullptr);
    m_commands->SetRoute({});
    m_docs = nullptr;
}

void CMainFrame::LoadUndoFolder() {
    auto profile = appenv::OpenProfile();
    const QString key = QString::fromLatin1(appenv::kUndoFolderKey);
    const QString stored = profile->value(key).toString();
    if (!stored.isEmpty() && appenv::IsUsableFolder(stored)) {
        m_strUndoPath = appenv::WithSlash(stored);
        return;
    }
    m_strUndoPath = appenv::DefaultUndoFolder();
    // An empty value is replaced in the profile; an unusable stored folder is kept there (it may
    // be a removable disk that comes back) and only this run uses the default.
    if (stored.isEmpty() && !m_strUndoPath.isEmpty())
        profile->setValue(key, m_strUndoPath);
}

const QList<QMenu*>& CMainFrame::MenuBarMenus(int menuId) const {
    return menuId == 128 ? m_menus128 : m_menus129;
}

void CMainFrame::BuildMenus() {
    auto build = [this](const Popup* popups, size_t count, QList<QMenu*>& out) {
        for (size_t i = 0; i < count; ++i) {
            auto* menu = new QMenu(this);
            for (int item : popups[i].items) {
                if (item == kSep) {
                    menu->addSeparator();
                } else if (item == kColorConvert) {
                    m_colorConvertMenu = new QMenu(menu);
                    m_colorConvertMenu->addAction(m_commands->Action(cmd::ToGrey));
                    m_colorConvertMenu->addAction(m_commands->Action(cmd::ToTrueColor));
                    menu->addMenu(m_colorConvertMenu);
                } else if (item == kRecent) {
                    auto* recent = new QMenu(menu);
                    m_recentMenus.append(recent);
                    menu->addMenu(recent);
                } else {
                    menu->addAction(m_commands->Action(item));
                }
            }
            m_commands->AttachMenu(menu);
            ConnectPrompts(menu);
            out.append(menu);
        }
    };
    build(kMenu128, std::size(kMenu128), m_menus128);
    build(kMenu129, std::size(kMenu129), m_menus129);
    RefreshRecentMenu();
}

void CMainFrame::ShowMenuBar(int menuId) {
    if (m_currentMenu == menuId)
        return;
    menuBar()->clear();
    for (QMenu* m : MenuBarMenus(menuId))
        menuBar()->addMenu(m);
    m_currentMenu = menuId;
}

void CMainFrame::SetStartMenuTexts() {
    if (m_optionBars)
        m_optionBars->SetTexts();
    for (qsizetype i = 0; i < m_menus128.size(); ++i)
        m_menus128[i]->setTitle(GetQString(kMenu128[i].titleString));
    for (const ItemText& t : kItemTexts) {
        if (t.command == cmd::HistoryFilePath)
            continue;
        m_commands->Action(t.command)->setText(ItemLabel(t));
    }
    for (QMenu* recent : m_recentMenus)
        recent->setTitle(m_commands->Action(cmd::FileMru)->text());
}

void CMainFrame::SetMenuTexts() {
    for (qsizetype i = 0; i < m_menus129.size(); ++i)
        m_menus129[i]->setTitle(GetQString(kMenu129[i].titleString));
    if (m_colorConvertMenu)
        m_colorConvertMenu->setTitle(GetQString(48));
    for (const ItemText& t : kItemTexts) {
        if (t.command == cmd::HistoryFilePathStart)
            continue;
        m_commands->Action(t.command)->setText(ItemLabel(t));
    }
    for (QMenu* recent : m_recentMenus)
        recent->setTitle(m_commands->Action(cmd::FileMru)->text());
}

void CMainFrame::RegisterFrameCommands() {
    CCommandRegistry* c = m_commands;
    RegisterEnhanceCommands(*c, [this] { return ActiveView(); });
    auto hasChildren = [this](CCmdUI& ui) { ui.Enable(!m_mdiArea->subWindowList().isEmpty()); };
    c->Register(
        cmd::WindowCascade, [this] { m_mdiArea->cascadeSubWindows(); }, hasChildren);
    c->Register(
        cmd::WindowTile, [this] { m_mdiArea->tileSubWindows(); }, hasChildren);
    c->Register(
        cmd::WindowArrange, [this] { ArrangeIcons(); }, hasChildren);

    auto anyVisible = [this] {
        if (!m_toolBox->isHidden())
            return true;
        for (CParamDlg* p : m_panels)
            if (!p->isHidden())
                return true;
        return false;
    };
    auto allVisible = [this] {
        if (m_toolBox->isHidden())
            return false;
        for (CParamDlg* p : m_panels)
            if (p->isHidden())
                return false;
        return true;
    };
    c->Register(
        cmd::HidePanels, [this] { OnHidePanels(); }, [anyVisible](CCmdUI& ui) { ui.Enable(anyVisible()); });
    c->Register(
        cmd::ShowPanels, [this] { OnShowPanels(); }, [allVisible](CCmdUI& ui) { ui.Enable(!allVisible()); });
    c->Register(cmd::ResetPanels, [this] { OnResetPanels(); });
    const int toggles[3] = {cmd::ToggleNavigatorPanel, cmd::ToggleHistoryPanel, cmd::ToggleLayerPanel};
    for (int i = 0; i < 3; ++i) {
        c->Register(
            toggles[i], [this, i] { OnTogglePanel(i); },
            [this, i](CCmdUI& ui) { ui.SetCheck(!m_panels[i]->isHidden()); });
    }
    c->Register(
        cmd::ViewStatusBar, [this] { statusBar()->setVisible(statusBar()->isHidden()); },
        [this](CCmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); });
    // A pending free-transform or crop box holds the layers: the history cannot start anew.
    auto noBoxPending = [this](CCmdUI& ui) {
        CTessaronDoc* doc = ActiveDocument();
        ui.Enable(!doc || !doc->ViewInTransformOrCrop());
    };
    c->Register(cmd::HistoryFilePathStart, [this] { OnHistoryFilePath(); }, noBoxPending);
    c->Register(cmd::HistoryFilePath, [this] { OnHistoryFilePath(); }, noBoxPending);
    c->Register(cmd::OnlineHelp, [this] { OnOnlineHelp(); });
    c->Register(cmd::AppExit, [this] { close(); });
}

void CMainFrame::SetDocManager(CDocManager* docs) {
    m_docs = docs;
    if (!docs)
        return;
    connect(docs, &CDocManager::documentsChanged, this, &CMainFrame::OnDocumentsChanged);
    connect(docs, &CDocManager::recentFilesChanged, this, &CMainFrame::RefreshRecentMenu);
    m_commands->SetRoute([this]() {
        QList<CCommandTarget*> route;
        if (CTessaronView* v = ActiveView())
            route.append(v);
        if (CTessaronDoc* d = ActiveDocument())
            route.append(d);
        return route;
    });
    RefreshRecentMenu();
    OnDocumentsChanged();
}

void CMainFrame::OnDocumentsChanged() {
    const bool any = m_docs && m_docs->DocumentCount() > 0;
    // A document closed while its view held a transform or crop box leaves no hold on the panels.
    if (!any)
        EnablePanels(true);
    ShowMenuBar(any ? 129 : 128);
    if (any)
        SetMenuTexts();
    else
        SetStartMenuTexts();
    m_commands->RefreshStates();
    // The title follows a rename of the active document (Save As).
    if (m_docs)
        for (CTessaronDoc* doc : m_docs->Documents())
            connect(doc, &CTessaronDoc::titleChanged, this, &CMainFrame::UpdateTitle, Qt::UniqueConnection);
    UpdateTitle();
}

void CMainFrame::RefreshRecentMenu() {
    const QStringList files = m_docs ? m_docs->RecentFiles() : QStringList();
    for (QMenu* menu : m_recentMenus) {
        menu->clear();
        for (int i = 0; i < files.size(); ++i) {
            QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files.at(i)));
            const QString path = files.at(i);
            connect(a, &QAction::triggered, this, [this, path] {
                // A recent file that cannot be opened any more leaves the list.
                if (m_docs && !m_docs->OpenDocumentFile(path))
                    m_docs->RemoveFromRecentFiles(path);
                m_commands->RefreshStates();
            });
        }
        menu->setEnabled(!files.isEmpty());
    }
}

QWidget* CMainFrame::ToolBoxPlace() const {
    return m_toolBox;
}

CTessaronDoc* CMainFrame::ActiveDocument() const {
    return m_docs ? m_docs->ActiveDocument() : nullptr;
}

CTessaronView* CMainFrame::ActiveView() const {
    return m_docs ? m_docs->ActiveView() : nullptr;
}

void CMainFrame::OnChildActivate(bool activate, QMdiSubWindow* activated, QMdiSubWindow* deactivated) {
    // The view left behind keeps the colours it was using (as properties of the view, which go
    // with it).
    if (auto* left = qobject_cast<CChildFrame*>(deactivated); left && left != activated) {
        if (CTessaronView* view = left->GetActiveView()) {
            const CToolSettings& tools = CToolSettings::Program();
            view->setProperty(kForeProperty, uint(tools.ForeColor()));
            view->setProperty(kBackProperty, uint(tools.BackColor()));
        }
    }
    auto* child = qobject_cast<CChildFrame*>(activated);
    if (activate && child && child->GetActiveView() && child->GetActiveDocument()) {
        CTessaronDoc* doc = child->GetActiveDocument();
        // The colour page takes the view's colours, background first; a view never left yet
        // uses the current ones.
        const QVariant fore = child->GetActiveView()->property(kForeProperty);
        const QVariant back = child->GetActiveView()->property(kBackProperty);
        if (fore.isValid() && back.isValid() && m_colourPage) {
            m_colourPage->SetBackColor(COLORREF(back.toUInt()));
            m_colourPage->SetForeColor(COLORREF(fore.toUInt()));
        }
        UpdateNavigator(doc, doc->CanvasWidth(), doc->CanvasHeight());
        UpdateLayerList(doc->LayerListItems(), doc->ActiveLayerIndex());
        UpdateHistoryList(doc->HistoryNames(), doc->HistoryPosition());
        const bool transforming = child->GetActiveView()->IsInTransformMode();
        for (CParamDlg* p : m_panels)
            p->setEnabled(!transforming);
        UpdateCoordGeo();
        // The zoom slider shows the view's zoom, which the view applies again.
        SetZoomSlider(child->GetActiveView()->GetZoom(), true);
        SetMenuTexts();
        m_commands->RefreshStates();
    }
    UpdateTitle();
}

void CMainFrame::UpdateNavigator(CTessaronDoc* doc, int canvasWidth, int canvasHeight) {
    CMainFrameBase::UpdateNavigator(doc, canvasWidth, canvasHeight);
    m_navigatorPage->SetImage(doc, canvasWidth, canvasHeight);
    if (!doc)
        m_coordPage->SetGeo(nullptr); // no document left to show a point of
}

void CMainFrame::UpdateCoordGeo() {
    if (CTessaronDoc* doc = ActiveDocument()) {
        const GEODataStructure geo = doc->GetImageManager().m_geo;
        m_coordPage->SetGeo(&geo);
    }
}

void CMainFrame::SetZoomSlider(double zoom, bool apply) {
    m_dSliderZoom = zoom;
    m_navigatorPage->Slider()->SetZoom(zoom, apply);
}

void CMainFrame::SyncNavigator(int scrollX, int scrollY) {
    CMainFrameBase::SyncNavigator(scrollX, scrollY);
    m_navigatorPage->SyncViewRect(scrollX, scrollY);
}

void CMainFrame::ShowCoordPoint(const GEODataStructure& geo, int x, int y) {
    m_coordPage->ShowPoint(&geo, x, y);
    SetStatusText(m_coordPage->GetStatusText());
}

void CMainFrame::UpdateTitle() {
    QString title = GetQString(0);
    if (CTessaronDoc* doc = ActiveDocument())
        title += QStringLiteral(" - ") + doc->GetTitle();
    setWindowTitle(title);
}

void CMainFrame::SetStatusText(const QString& text) {
    m_paneText->setText(text);
}

QWidget* CMainFrame::StatusPane(int index) const {
    if (index == 0)
        return m_paneText;
    return index > 0 && index <= m_indicators.size() ? m_indicators.at(index - 1) : nullptr;
}

QString CMainFrame::StatusText() const {
    return m_paneText->text();
}

void CMainFrame::ShowOptionBars(bool show) {
    m_optionBars->setVisible(show);
}

bool CMainFrame::EditsBackgroundColour() const {
    const auto* page = findChild<CColorPageDlg*>();
    return page && page->SelectedSquare() == 1;
}

void CMainFrame::ResetToolButtons() {
    if (m_toolBox)
        m_toolBox->ResetButtons();
    else
        ReleaseTool();
}

void CMainFrame::EnablePanels(bool on) {
    for (CParamDlg* p : m_panels)
        p->setEnabled(on);
    // The commands (and the layer page's buttons that follow them) were held while the crop
    // or transform box was up: they are worked out again at once, not at the next tool choice.
    if (on)
        m_commands->RefreshStates();
}

void CMainFrame::UpdateLayerList(const QList<LayerListItem>& layers, int activeIndex) {
    CMainFrameBase::UpdateLayerList(layers, activeIndex);
    if (m_layerPage) {
        CTessaronView* view = GetActiveTessaronView();
        m_layerPage->Fill(view ? view->GetDocument() : nullptr);
    }
    if (m_navigatorPage)
        m_navigatorPage->ContentChanged();
}

void CMainFrame::UpdateHistoryList(const QStringList& names, int position) {
    CMainFrameBase::UpdateHistoryList(names, position);
    if (m_historyPage)
        m_historyPage->List()->Fill(names, position);
    // Every step recorded, undone or redone may have changed pixels the thumbnails and the
    // overview show.
    if (m_layerPage)
        m_layerPage->ScheduleThumbnails();
    if (m_navigatorPage)
        m_navigatorPage->ContentChanged();
}

void CMainFrame::OnHidePanels() {
    m_toolBox->hide();
    for (CParamDlg* p : m_panels)
        p->hide();
    setFocus();
}

void CMainFrame::OnShowPanels() {
    m_toolBox->show();
    for (CParamDlg* p : m_panels)
        p->show();
    setFocus();
}

void CMainFrame::OnResetPanels() {
    const QRect screen = ScreenOf(this);
    m_toolBox->SetExpanded(true);
    m_toolBox->setGeometry(screen.left() + kToolBoxRect.left, screen.top() + kToolBoxRect.top, kToolBoxRect.width,
                           kToolBoxRect.height);
    m_toolBox->show();
    for (int i = 0; i < 3; ++i) {
        m_panels[i]->SetExpanded(true);
        m_panels[i]->setGeometry(PanelResetPlace(i));
        m_panels[i]->show();
    }
    setFocus();
}

QRect CMainFrame::PanelResetPlace(int index) const {
    const QRect screen = ScreenOf(this);
    const PanelRect& r = kPanelRects[index];
    return {screen.right() + 1 + r.left, screen.top() + r.top, r.width, r.height};
}

void CMainFrame::OnTogglePanel(int index) {
    if (index < 0 || index > 2)
        return;
    CParamDlg* p = m_panels[index];
    p->setVisible(p->isHidden());
    setFocus();
}

void CMainFrame::ArrangeIcons() {
    // Lines the minimised document windows up along the bottom of the document area.
    int x = 0;
    const int bottom = m_mdiArea->viewport()->height();
    for (QMdiSubWindow* w : m_mdiArea->subWindowList()) {
        if (!w->isMinimized())
            continue;
        const QSize s = w->size();
        w->move(x, bottom - s.height());
        x += s.width();
    }
}

void CMainFrame::OnHistoryFilePath() {
    const FolderChooser& chooser = FolderChooserSeam();
    QString chosen;
    if (chooser) {
        chosen = chooser(m_strUndoPath);
    } else {
        // The folder browser refuses (with its message) a folder that cannot be written.
        CFolderBrowser browser(m_strUndoPath);
        if (browser.DoModal() == IDOK)
            chosen = browser.GetFolderPath();
    }
    if (chosen.isEmpty())
        return;
    const QString folder = appenv::WithSlash(chosen);
    if (folder == m_strUndoPath)
        return;
    if (!appenv::IsUsableFolder(folder)) {
        ShowMessage(GetQString(380), this);
        return;
    }
    m_strUndoPath = folder;
    // A document without undo steps has nothing to lose: its history starts anew in the new
    // folder at once. When any open document has steps the user is asked first, once; on OK
    // those start anew too, otherwise they keep their history and their file.
    if (m_docs && m_docs->DocumentCount() > 0) {
        const QList<CTessaronDoc*> docs = m_docs->Documents();
        const bool anySteps = std::any_of(docs.cbegin(), docs.cend(),
                                          [](CTessaronDoc* d) { return d->UndoHistory().StepCount() > 0; });
        const bool restartAll = !anySteps || ShowMessage(GetQString(90), this) == IDOK;
        if (!restartAll)
            ShowMessage(GetQString(91), this);
        for (CTessaronDoc* doc : docs)
            if (restartAll || doc->UndoHistory().StepCount() == 0)
                doc->RestartUndoIn(folder);
    }
    auto profile = appenv::OpenProfile();
    profile->setValue(QString::fromLatin1(appenv::kUndoFolderKey), m_strUndoPath);
}

QString CMainFrame::HelpFilePath() {
    // The program's own HTML pages, installed in the folder "help" beside the executable.
    return appenv::ProgramFolder() + QStringLiteral("help/index.html");
}

void CMainFrame::OnOnlineHelp() {
    const QString path = HelpFilePath();
    const QString missing = GetLanguage() == 0 ? QString::fromUtf16(u"无法打开帮助文件：")
                                               : QStringLiteral("The help file cannot be opened: ");
    if (!QFileInfo(path).isFile()) {
        ShowMessage(missing + path, this);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const UrlOpener& opener = UrlOpenerSeam();
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        ShowMessage(missing + path, this);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    for (QMdiSubWindow* w : m_mdiArea->subWindowList()) {
        if (!w->close()) {
            event->ignore();
            return;
        }
    }
    SavePanelPlaces();
    CMainFrameBase::closeEvent(event);
}

void CMainFrame::SavePanelPlaces() {
    std::unique_ptr<QSettings> profile = appenv::OpenProfile();
    for (CParamDlg* p : m_panels)
        profile->setValue(QStringLiteral("Panels/") + p->objectName(), p->ExpandedGeometry());
}

void CMainFrame::RestorePanelPlaces() {
    std::unique_ptr<QSettings> profile = appenv::OpenProfile();
    for (int i = 0; i < 3; ++i) {
        CParamDlg* p = m_panels[i];
        const QRect place = profile->value(QStringLiteral("Panels/") + p->objectName()).toRect();
        if (place.isEmpty())
            continue;
        // The panel's caption strip must be on a screen, or it could not be dragged back: a
        // place off every screen gives way to the panel's reset place on the main window's.
        const QRect strip(place.topLeft(), QSize(place.width(), CParamDlg::kStripHeight + 1));
        bool shown = false;
        for (QScreen* screen : QGuiApplication::screens())
            shown = shown || screen->availableGeometry().intersects(strip);
        p->SetExpanded(true);
        p->setGeometry(shown ? place : PanelResetPlace(i));
    }
}

void CMainFrame::RaiseFromOtherInstance() {
    // A minimised window comes back in the state it had before (maximised stays maximised).
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    emit raisedByOtherInstance();
}
