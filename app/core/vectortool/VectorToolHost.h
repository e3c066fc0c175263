// What the vector-editing controller needs from its surroundings, as small interfaces: the view
// (document, mapping, invalidation, capture, cursor, timer), the undo recorder, the message box,
// the popup menus and the in-place text entry. The view widget implements them for real use;
// tests implement them with fakes and drive the controller with synthetic points.
#pragma once

#include "undo/VectorUndoSteps.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>

class CImageManager;

class IVectorToolView {
public:
    virtual ~IVectorToolView() = default;
    // The document's data model, or null when the view has no document.
    virtual CImageManager* Document() = 0;
    // Zoom factor (1.0 = one window pixel per image pixel).
    virtual double Zoom() const = 0;
    // Offset between zoomed image coordinates and window coordinates: image pixel p is drawn at
    // trunc(p * zoom) - origin (the scroll position and the centring offset together).
    virtual QPoint DrawOrigin() const = 0;
    // Horizontal logical resolution of the view's screen, dots per inch.
    virtual int LogicalDpiX() const = 0;
    virtual QSize ClientSize() const = 0;
    // Window rectangles to repaint; erase: the layers are drawn again below.
    virtual void InvalidateRect(const QRect& windowRect, bool erase) = 0;
    virtual void InvalidateAll(bool erase) = 0;
    // Window rectangles where only the retained previews changed: the view repaints them over
    // its composite of the layers without drawing any layer again.
    virtual void InvalidatePreview(const QRect& windowRect) { InvalidateRect(windowRect, false); }
    virtual void SetMouseCapture(bool on) = 0;
    // Shows the cursor of a cursor id at once (the id itself is kept in the tool settings).
    virtual void ShowCursor(int cursorId) = 0;
    // The 400 ms outline timer of selection regions.
    virtual bool IsRegionTimerOn() const = 0;
    virtual void StartRegionTimer() = 0;
};

class IVectorToolMessages {
public:
    virtual ~IVectorToolMessages() = default;
    // The program's message box with the UI string of the id and an OK button.
    virtual void ShowMessage(int stringId) = 0;
};

class IVectorToolMenus {
public:
    virtual ~IVectorToolMenus() = default;
    // The info box's popup menu (font and alignment) at a window point.
    virtual void ShowInfoBoxMenu(const QPoint& windowPoint) = 0;
    // Opens the in-place edit of an info-box cell over its window rectangle; the box is in
    // edit mode for the cell already. Without an edit the box leaves edit mode at once.
    virtual void EditInfoBoxCell(int cell, const QRect& windowRect) { (void)cell, (void)windowRect; }
};

class IVectorTextEntry {
public:
    virtual ~IVectorTextEntry() = default;
    // Opens the in-place text entry, empty, over a window rectangle; the typed text shows in the
    // font (drawn `pixelHeight` pixels high) and the colour. False when it cannot be shown.
    virtual bool Open(const QRect& windowRect, const PlxLogFont& font, int pixelHeight, COLORREF colour) = 0;
    // The typed text, UTF-16.
    virtual std::u16string Text() const = 0;
    // Hides the entry; the controller does not touch it afterwards.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

// The services of one controller; every pointer may be null (nothing is recorded, shown or
// asked then), except the view, without which the controller does nothing.
struct VectorToolServices {
    IVectorToolView* view = nullptr;
    IVectorStepRecorder* recorder = nullptr;
    IVectorToolMessages* messages = nullptr;
    IVectorToolMenus* menus = nullptr;
    IVectorTextEntry* textEntry = nullptr;
};
