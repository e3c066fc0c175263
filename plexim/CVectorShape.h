// Base of the vector shapes of a layer: kind (0 path, 1 text, 2 point symbol), removed and
// selected flags, a per-document id, a box and drawing at a zoom.
#pragma once

#include "PlximTypes.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QPainter;
class CSblLib;
class PlxByteReader;
class PlxByteWriter;

// How a layer's shapes are drawn. Painter coordinates are image pixels × zoom; the caller
// translates the painter for its scroll position.
struct PlxDrawContext {
    double zoom = 1.0;
    QRectF visible;          // image pixels; empty = everything
    bool showPoints = false; // draw anchors and shown handles of edited and selected paths
    // Draw the dashed frames and handles of selected texts and point symbols. The view draws
    // its layers without any selection mark and paints the marks over them (DrawMarks), so
    // that a change of selection never renders a layer again.
    bool showSelection = true;
    // Draw the outlines of selection regions (marquee paths and the live region path). The view
    // leaves those of image layers out of the layers' picture and animates them over it.
    bool showRegionOutlines = true;
    bool antialias = true;
    // Draw every path at full detail whatever the zoom: curves flattened to half a device
    // pixel, no point left out, no tiny path reduced to a dot. Below zoom 1 ordinary drawing
    // leaves out what lies under a device pixel; this is what it is checked against.
    bool fullDetail = false;
    // A drawing that is not the view's (the navigator's overview, a print, a layer drawn into
    // pixels): paths draw from flattenings they keep when those fit, but what they flatten
    // anew is made on scratch and not kept, so that the view's kept flattenings stay.
    bool transient = false;
};

// While one lives, the layers drawn on this thread draw transiently (PlxDrawContext::transient).
class PlxTransientDrawing {
public:
    PlxTransientDrawing();
    ~PlxTransientDrawing();
    PlxTransientDrawing(const PlxTransientDrawing&) = delete;
    PlxTransientDrawing& operator=(const PlxTransientDrawing&) = delete;
    static bool Active();

private:
    bool m_was;
};

// Symbol drawing goes through these hooks so that the model does not depend on how the symbol
// library is built. A null library, an unset hook or a hook that answers false draws no symbol.
struct PlxSymbolHooks {
    // A point symbol centred at `centre` (painter coordinates) with the given size in pixels.
    std::function<bool(CSblLib*, QPainter&, int symbol, QPointF centre, double sizePx, COLORREF colour)> drawPoint;
    // A line symbol along a polyline (painter coordinates).
    std::function<bool(CSblLib*, QPainter&, int symbol, const QPolygonF& line, double widthPx, COLORREF colour)> drawLine;
};

// What may have changed among the shapes of one list since its spatial index last looked
// (CShapeIndex): the list positions of the shapes whose box, removed flag or marks changed,
// recorded by the shapes themselves (CVectorShape::Changed), each once per take.
struct PlxShapeChangeLog {
    std::mutex lock;
    std::vector<uint32_t> positions;
    uint32_t round = 1;    // advances with every take; a shape records itself once per round
    bool overflow = false; // more than kMaxListed: the index compares every shape
    static constexpr size_t kMaxListed = size_t(1) << 16;
};

// A flag of a shape that decides what the shape shows (its marks) and that code outside the
// shape may set directly: a write through it that changes the value counts as a change nobody
// recorded (CVectorShape::UnrecordedChanges), after which the index compares every shape once.
// The shape's own setters change the value quietly and record the shape instead.
template <class T> class PlxWatchedField {
public:
    PlxWatchedField(T v = T{}) : m_v(v) {}
    PlxWatchedField(const PlxWatchedField&) = default;
    PlxWatchedField& operator=(const PlxWatchedField& o) { return *this = o.m_v; }
    PlxWatchedField& operator=(T v);
    operator T() const { return m_v; }
    // The value changed by the shape's own setter, which records the change itself.
    void SetQuietly(T v) { m_v = v; }

private:
    T m_v;
};

class CVectorShape {
public:
    enum Kind : int { kPath = 0, kText = 1, kPoint = 2 };

    explicit CVectorShape(int kind) : m_nKind(kind) {}
    CVectorShape(const CVectorShape& o);
    CVectorShape& operator=(const CVectorShape&) = delete;
    virtual ~CVectorShape();

    int GetKind() const { return m_nKind; }
    bool IsRemoved() const { return m_bRemoved; }
    void SetRemoved(bool b) {
        if (m_bRemoved == b) return;
        m_bRemoved = b;
        Changed();
    }
    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool b) {
        if (m_bSelected == b) return;
        m_bSelected = b;
        Changed();
    }
    // Clears every selection state of the shape.
    virtual void UnSelecte() { SetSelected(false); }

    // ---- Change records for the spatial index of the list holding the shape ----
    // Records that the shape's box, removed flag or marks may have changed: its list position
    // goes into the change log of the list whose index last listed it, so that the next sync of
    // that index looks at this shape instead of at every shape. Every edit of those (the
    // setters, the boxes' updates, the moves) calls it; a shape in no index's log records
    // nothing (the sync that meets it first compares it anyway).
    void Changed() const;
    // Made by the index that lists the shape at `pos` (null: none).
    void JoinChangeLog(const std::shared_ptr<PlxShapeChangeLog>& log, uint32_t pos) const;
    const PlxShapeChangeLog* ChangeLog() const { return m_changeLog.get(); }
    // Counts, in the whole process, the changes to shapes that no shape recorded (a watched
    // flag written directly): while it stands still, every change was recorded.
    static uint64_t UnrecordedChanges() { return s_unrecorded.load(std::memory_order_relaxed); }
    static void NoteUnrecordedChange() { s_unrecorded.fetch_add(1, std::memory_order_relaxed); }

    PlxId GetId() const { return m_id; }
    // Registers the shape (and its parts) in a document's registry; 0 unregisters.
    virtual void AttachRegistry(CObjectRegistry* reg);
    CObjectRegistry* GetRegistry() const { return m_reg; }

    // Box in image pixels (for texts, converted from their own unit).
    virtual LFRECT GetBox() const = 0;
    virtual void Draw(QPainter& p, const PlxDrawContext& dc) const = 0;
    // Only the selection marks Draw adds when the context asks for them (anchors and handles
    // of edited and selected paths, frames of selected texts and symbols), culled as Draw is.
    virtual void DrawMarks(QPainter&, const PlxDrawContext&) const {}
    // DrawMarks may draw something: the flags it asks for are set (the box is not looked at).
    virtual bool ShowsMarks() const { return m_bSelected; }
    // Plain translation by image pixels of the current geometry and of its backup.
    virtual void Translate(double dx, double dy) = 0;
    // Maps the shape drawn on another canvas onto this one: x' = x / sx + dx, y' = y / sy + dy
    // (image pixels). A zero or non-finite factor leaves the shape as it is.
    virtual void ScaleTranslation(double sx, double sy, double dx, double dy) = 0;
    // Copies the current geometry into the backup.
    virtual void Backup() = 0;
    virtual std::unique_ptr<CVectorShape> CloneShape() const = 0;

    // Kind-specific body of the layer format (the kind byte and flags are written around it).
    virtual void WriteBody(PlxByteWriter& w, bool keepRemoved) const = 0;

    // Hundredths of a point to screen pixels and back (truncating toward zero, as integers).
    static int LPtoPixel(int lp);
    static int PixeltoLP(int px);

    static PlxSymbolHooks& SymbolHooks();

protected:
    int m_nKind;
    // Read freely; changed only through SetRemoved and SetSelected (which record the change).
    bool m_bRemoved = false;
    bool m_bSelected = false;
    PlxId m_id = 0;
    CObjectRegistry* m_reg = nullptr;

private:
    // The log of the index that listed the shape last, the shape's position there, and the
    // log's round in which the shape last recorded itself. A copy of a shape joins no log.
    mutable std::shared_ptr<PlxShapeChangeLog> m_changeLog;
    mutable uint32_t m_changePos = 0;
    mutable uint32_t m_changeRound = 0;
    inline static std::atomic<uint64_t> s_unrecorded{0};
};

template <class T> PlxWatchedField<T>& PlxWatchedField<T>::operator=(T v) {
    if (!(m_v == v)) {
        m_v = v;
        CVectorShape::NoteUnrecordedChange();
    }
    return *this;
}

// True when a and b overlap (edges touching count); an empty `visible` overlaps everything.
bool PlxRectsTouch(const LFRECT& a, const QRectF& visible);
LFRECT PlxUnion(const LFRECT& a, const LFRECT& b);
LFRECT PlxInflate(const LFRECT& r, double d);
