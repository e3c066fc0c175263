// The vector-editing controller of a document view, joined to the view widget: the view's
// mapping, repaints, region timer, message box and the info box's popup menu, the document's
// undo history as its step recorder, and the view's overlay for its previews. The view feeds
// it input through Input() at its vector-editing stage.
#pragma once

#include "vectortool/CVectorTool.h"
#include "document/DocVectorRecorder.h"
#include "undo/CVectorUndo.h"
#include "vectortool/VectorToolInput.h"

#include "document/CTessaronDoc.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

class CTessaronView;
class CTextEdit;

class CViewVectorTool : public IVectorToolView,
                        public IVectorToolMessages,
                        public IVectorToolMenus,
                        public IVectorTextEntry {
public:
    explicit CViewVectorTool(CTessaronView* view);
    ~CViewVectorTool() override;
    CViewVectorTool(const CViewVectorTool&) = delete;
    CViewVectorTool& operator=(const CViewVectorTool&) = delete;

    CVectorTool& Tool() { return *m_tool; }
    IViewInputHandler& Input() { return *m_input; }

    // IVectorToolView
    CImageManager* Document() override;
    double Zoom() const override;
    QPoint DrawOrigin() const override;
    int LogicalDpiX() const override;
    QSize ClientSize() const override;
    void InvalidateRect(const QRect& windowRect, bool erase) override;
    void InvalidateAll(bool erase) override;
    void InvalidatePreview(const QRect& windowRect) override;
    void SetMouseCapture(bool on) override;
    void ShowCursor(int cursorId) override;
    bool IsRegionTimerOn() const override;
    void StartRegionTimer() override;
    // IVectorToolMessages
    void ShowMessage(int stringId) override;
    // IVectorToolMenus
    void ShowInfoBoxMenu(const QPoint& windowPoint) override;
    // IVectorTextEntry: a CTextEdit on the view, made anew at each entry start.
    bool Open(const QRect& windowRect, const PlxLogFont& font, int pixelHeight, COLORREF colour) override;
    std::u16string Text() const override;
    void Close() override;
    bool IsOpen() const override;
    CTextEdit* TextEntry() const;
    void EditInfoBoxCell(int cell, const QRect& windowRect) override;

    // Key of the controller's overlay among the view's overlays.
    static constexpr int kOverlayKey = 40;
    // Key of the selection marks, painted first over the layers (ViewSelectionMarks.h).
    static constexpr int kMarksOverlayKey = 1;

private:
    CTessaronDoc* Doc() const;

    CTessaronView* m_view;
    QPointer<CTessaronDoc> m_doc;
    std::unique_ptr<CDocVectorRecorder> m_recorder;
    std::unique_ptr<CVectorTool> m_tool;
    std::unique_ptr<CVectorToolInput> m_input;
    QMetaObject::Connection m_toolChanged;
    QMetaObject::Connection m_toolChanging;
    QPointer<CTextEdit> m_textEdit;
};
