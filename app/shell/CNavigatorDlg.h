// The "Navigate" page of the first floating panel and its zoom slider.
//
// The page shows the active document's whole canvas reduced into a box, with a raised rectangle
// over the part the active view shows. A press on the image scrolls the view there; dragging
// moves only the rectangle, and the release scrolls the view again. Under the box: the zoom
// percentage (Enter applies a typed value), the zoom-out button, the slider and the zoom-in
// button. The overview is rendered once from the data model's reduced levels when the page is
// given a document or told that it changed, and kept: the view's repaints only move the
// rectangle over the kept picture.
//
// The slider is where a zoom becomes a thumb position and a percentage text, and, on request, the
// view's zoom; the view calls it back after every zoom change, also a refused one, so that every
// zoom control shows the view's zoom.
#pragma once

#include "navigation/NavigatorMath.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

class CTessaronDoc;
class CTessaronView;
class CNavigatorDlg;
class QLineEdit;

class CZoomSliderDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbId = 1196;
    explicit CZoomSliderDlg(CNavigatorDlg* page);

    // Shows the zoom on the thumb and in the page's percentage; with apply and an active view,
    // also sets the view's zoom (which calls back with the zoom it keeps).
    void SetZoom(double zoom, bool apply);
    double Zoom() const { return m_dZoom; }
    QWidget* Thumb() const { return m_thumb; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ZoomAt(int x);
    CNavigatorDlg* m_page;
    QWidget* m_thumb;
    double m_dZoom = 1.0;
    bool m_bTracking = false;
};

class CNavigatorDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kZoomInId = 1227;
    static constexpr int kZoomOutId = 1198;
    static constexpr int kZoomEditId = 1071;
    // The box the overview is drawn in, in page pixels.
    static constexpr QRect kBoxRect{1, 4, 165, 81};

    explicit CNavigatorDlg(QWidget* parent = nullptr);

    // The document whose canvas is shown (null: none) and its canvas size; the overview is
    // fitted and rendered again.
    void SetImage(CTessaronDoc* doc, int canvasWidth, int canvasHeight);
    // The view's scroll position: the view rectangle moves to match.
    void SyncViewRect(int scrollX, int scrollY);
    // The document's pixels or layers changed (an edit, undo or redo, a layer shown or hidden):
    // the overview is rendered again at its next repaint.
    void ContentChanged();

    // The zoom controls.
    CZoomSliderDlg* Slider() const { return m_slider; }
    QLineEdit* ZoomEdit() const { return m_edit; }
    QAbstractButton* ZoomInButton() const { return m_zoomIn; }
    QAbstractButton* ZoomOutButton() const { return m_zoomOut; }
    double ZoomFactor() const { return m_dZoom; }
    // Called by the slider: the zoom and its percentage text.
    void ShowZoom(double zoom);
    void OnZoomIn();
    void OnZoomOut();
    // Enter in the page: applies the typed percentage.
    void OnOK();

    // What is shown (in pixels of the drawn image, and where that sits in the box).
    const navmath::Fit& GetFit() const { return m_fit; }
    QRect ViewRect() const { return m_viewRect; }
    bool IsDragging() const { return m_bDragging; }
    CTessaronDoc* Document() const;
    // A page point on the drawn image, in page pixels (for a given image pixel of the overview).
    QPoint ImageToPage(QPoint onImage) const;
    // How many times the overview was rendered from the document.
    int OverviewRenders() const { return m_nRenders; }
    // The overview as last rendered (drawn-image pixels).
    const QImage& Overview() const { return m_overview; }
    // The overview shows the document as it is now (not the one kept while a worker read the
    // pixels, nor one whose document changed since).
    bool OverviewCurrent() const { return m_bOverviewValid; }
    // Times the overview was left to be rendered once the workers let go of the pixels.
    int OverviewDeferrals() const { return m_nDeferrals; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    navmath::ViewState ActiveViewState(CTessaronView** view) const;
    QPoint PageToImage(QPoint page) const;
    bool OnImage(QPoint page) const;
    void PlaceViewRect(QPoint page);
    void ScrollViewTo(QPoint page);
    void UpdateCursor(QPoint page);
    void ApplyZoom(double zoom);

    QLineEdit* m_edit;
    QAbstractButton* m_zoomOut;
    QAbstractButton* m_zoomIn;
    CZoomSliderDlg* m_slider;
    QPointer<CTessaronDoc> m_pDoc;
    double m_dZoom = 1.0;
    int m_nCanvasWidth = 0;
    int m_nCanvasHeight = 0;
    navmath::Fit m_fit;
    QRect m_viewRect;
    bool m_bDragging = false;
    QPoint m_lastMouse;
    QImage m_overview;
    QPointer<CTessaronDoc> m_overviewDoc; // whose canvas m_overview shows
    bool m_bOverviewValid = false;
    int m_nRenders = 0;
    int m_nDeferrals = 0;
};

// Gives the keys back to the main window after a click in a panel page.
void ReturnKeysToMainWindow();
