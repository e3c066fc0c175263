/*
 * Gives the program access to its main window and keeps the state its panels show. The constructor
 * publishes the window through a guarded pointer, which reads as null once the window is gone, so
 * callers must test it.
 */
#include "CMainFrameBase.h"

#include "CTessaronView.h"
#include "StringTable.h"

#include <QPointer>
#include <QStatusBar>

namespace {
QPointer<CMainFrameBase> g_mainFrame;
}

CMainFrameBase* GetMainFrame() {
    return g_mainFrame.data();
}

CTessaronView* GetActiveTessaronView() {
    CMainFrameBase* frame = GetMainFrame();
    return frame ? frame->ActiveView() : nullptr;
}

CMainFrameBase::CMainFrameBase(QWidget* parent) : QMainWindow(parent) {
    g_mainFrame = this;
}

CMainFrameBase::~CMainFrameBase() {
    // A newer window may have registered itself since; its entry must stay.
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
}

void CMainFrameBase::UpdateLayerList(const QList<LayerListItem>& layers, int activeIndex) {
    m_layerNames.clear();
    m_layerSelection = -1;
    int removedBefore = 0;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (layers[i].removed) {
            if (i < activeIndex)
                ++removedBefore;
            continue;
        }
        m_layerNames.append(layers[i].name);
    }
    // Removed layers are not listed, so the index shifts down by those before it: with layer 1 of
    // three removed, active index 2 becomes row 1. An invalid or removed active layer leaves -1.
    if (activeIndex >= 0 && activeIndex < layers.size() && !layers[activeIndex].removed)
        m_layerSelection = activeIndex - removedBefore;
}

void CMainFrameBase::UpdateHistoryList(const QStringList& names, int position) {
    m_historyNames = names;
    m_historySelection = (position >= 0 && position < names.size()) ? position : -1;
}

void CMainFrameBase::UpdateNavigator(CTessaronDoc*, int, int) {}

void CMainFrameBase::UpdateCoordGeo() {}

void CMainFrameBase::SetStatusText(const QString& text) {
    statusBar()->showMessage(text);
}

void CMainFrameBase::ShowOptionBars(bool) {}

void CMainFrameBase::SetZoomSlider(double zoom, bool apply) {
    m_dSliderZoom = zoom;
    if (apply)
        if (CTessaronView* view = ActiveView())
            view->SetZoom(zoom);
}

void CMainFrameBase::SyncNavigator(int scrollX, int scrollY) {
    m_navigatorScroll = QPoint(scrollX, scrollY);
}
