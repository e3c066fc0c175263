// A Bezier path: a list of anchors with the path's nine drawing attributes, its flags, an
// optional text along it, boxes, hit tests and edits.
#pragma once

#include "CBezierPoint.h"
#include "CShapeList.h"
#include "CVectorShape.h"
#include "PlxTextMeasure.h"

#include <QPoint>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainterPath;

// Part of a path found by a hit test.
enum PointLineFlag : int {
    kPlfNone = 0,
    kPlfInner = 1,   // an inner anchor
    kPlfHead = 2,    // the first anchor
    kPlfTail = 3,    // the last anchor
    kPlfForward = 4, // the forward control point
    kPlfBackward = 5,
    kPlfSegment = 6, // the segment after the anchor at the position
};

// Fill types of paths: -2 no fill, 0 solid, 1..6 hatch patterns; others are drawn solid.
enum RegionFillType : int { kFillNone = -2, kFillSolid = 0 };

// The nine path attributes in their stored order (27 bytes).
struct PlxPathAttr {
    uint8_t lineAlpha = 255;   // opacity of the line
    int32_t width = 75;        // line width, hundredths of a point (1/7200 inch)
    int32_t style = 0;         // pen style: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none
    COLORREF line = 0;         // line colour
    uint8_t transparency = 0;  // fill transparency, 0 opaque .. 255 invisible
    uint8_t fillAlpha = 255;   // opacity of the fill before transparency
    COLORREF fill = 0xFFFFFF;  // fill colour
    int32_t lineSymbol = 0;    // line symbol id of the symbol library, 0 none
    int32_t fillType = kFillNone;

    static constexpr size_t kSize = 27;
    // Widest stored line: a hundred inches.
    static constexpr int32_t kMaxWidth = 7200 * 100;
    void Write(PlxByteWriter& w) const;
    bool Read(PlxByteReader& r);
    friend bool operator==(const PlxPathAttr&, const PlxPathAttr&) = default;
};

class CBezierVector : public CVectorShape {
public:
    CBezierVector(int style, int width, int fillType, COLORREF line, COLORREF fill, CSblLib* lib);
    CBezierVector(const CBezierVector& o); // deep copy with fresh ids
    ~CBezierVector() override;

    // Library of line symbols that new paths get and drawing uses.
    static CSblLib* m_slib;

    // ---- Points ----
    // The list handed out for changes counts as changed (ShapeEpoch advances); reading it
    // through a const path does not.
    PlxList<CBezierPoint>& Points() { return ChangeList(); }
    const PlxList<CBezierPoint>& Points() const { return m_pointList; }
    PlxPos AddTail(CBezierPoint* p);
    PlxPos GetHeadPosition() const { return m_pointList.GetHeadPosition(); }
    PlxPos GetTailPosition() const { return m_pointList.GetTailPosition(); }
    CBezierPoint* GetAt(PlxPos pos) const { return m_pointList.GetAt(pos); }
    CBezierPoint* GetHead() const { return m_pointList.GetHead(); }
    CBezierPoint* GetTail() const { return m_pointList.GetTail(); }
    // Neighbours in list order, removed anchors included (as the list holds them).
    PlxPos GetNextPos(PlxPos pos) const { return m_pointList.Next(pos); }
    PlxPos GetPrevPos(PlxPos pos) const { return m_pointList.Prev(pos); }
    CBezierPoint* GetNext(PlxPos pos) const { return m_pointList.GetAt(m_pointList.Next(pos)); }
    CBezierPoint* GetPrev(PlxPos pos) const { return m_pointList.GetAt(m_pointList.Prev(pos)); }
    // Neighbours that skip removed anchors; on a closed path they wrap around. 0 when none.
    PlxPos LiveNext(PlxPos pos) const;
    PlxPos LivePrev(PlxPos pos) const;
    PlxPos LiveHead() const;
    PlxPos LiveTail() const;
    size_t LiveCount() const;
    // A copy of a point with a fresh id (registered when this path has a registry).
    CBezierPoint* CloneBP(const CBezierPoint* p) const;

    // ---- Attributes and flags ----
    CSblLib* m_pLib = nullptr; // this path's line-symbol library
    bool m_bClosed = false;
    // The two flags that show the anchors (with the path's selection): written directly they
    // count as a change nobody recorded; SetEdit and SetPtSelected record the path instead.
    PlxWatchedField<bool> m_bEdit = true;        // anchors shown and editable (being drawn)
    PlxWatchedField<bool> m_bPtSelected = false; // some anchors or segments are selected
    void SetEdit(bool b) {
        if (m_bEdit == b) return;
        m_bEdit.SetQuietly(b);
        Changed();
    }
    void SetPtSelected(bool b) {
        if (m_bPtSelected == b) return;
        m_bPtSelected.SetQuietly(b);
        Changed();
    }
    int m_nForm = 0;           // 0 free, 1 rectangle, 2 ellipse, 3 freely edited
    bool m_bMarquee = false;   // made by a marquee tool or select-all
    bool m_bRgnActive = false; // the live selection region of its layer
    // Text along the path.
    std::u16string m_text;
    PlxLogFont m_textFont;
    COLORREF m_crText = 0;

    // The nine attributes. The line width decides the drawn box: every change goes through
    // SetAttr or ChangeAttr, which record the path as changed (CVectorShape::Changed).
    const PlxPathAttr& GetAttr() const { return m_attr; }
    void SetAttr(const PlxPathAttr& a) {
        m_attr = a;
        Changed();
    }
    PlxPathAttr& ChangeAttr() {
        Changed();
        return m_attr;
    }

    // ---- Boxes (image pixels) ----
    void UpdateBorderBox();  // the curve itself
    void UpdateAnCtrlBox();  // anchors and control points
    LFRECT GetBorderBox() const { return m_rcBorder; }
    LFRECT GetCtrlBox() const { return m_rcCtrl; }
    // Anchor and its two controls; empty rect at 0,0 for a bad position.
    LFRECT GetAnchorBox(PlxPos pos) const;
    // Rectangle to repaint after an edit with the given tool (6 path selection: only selected
    // paths count). False when the path has nothing to repaint.
    bool GetInvaRect(LFRECT& out, int toolType) const;
    LFRECT GetBox() const override;
    // One-pixel lines are drawn in pieces no longer than this many device pixels (Draw).
    static constexpr double kCosmeticPiece = 48.0;

    // ---- Hit tests (image pixels, tolerance in image pixels) ----
    static constexpr double kHitTol = 4.0;
    // Anchors (head 2, tail 3 of an open path, else 1), then shown controls (4, 5), then
    // segments (6, pos = anchor before the segment). False and flag 0 on a miss.
    bool GetPointPos(LFPOINT pt, PlxPos& pos, int& flag, double tol = kHitTol) const;
    // Head (2) or tail (3) anchor of an open path.
    bool GetHdOrTL(LFPOINT pt, PlxPos& pos, int& flag, double tol = kHitTol) const;
    // Anchors (1..3) then control points that differ from their anchor (4, 5).
    bool GetAnCtrlPt(LFPOINT pt, PlxPos& pos, int& flag, double tol = kHitTol) const;
    // Inside the area (even-odd, closed or filled paths) or on the line.
    bool IsPtInArea(LFPOINT pt, double tol = kHitTol) const;
    // Selects the anchors inside the rectangle (handles shown, point-selection flag set);
    // true when at least one anchor is inside.
    bool CurveInRect(const LFRECT& rc);
    // Selects the path when any part of its line lies in or crosses the rectangle.
    bool CurveInterRect(const LFRECT& rc);

    // ---- Selection ----
    // Clears, where the argument is non-zero: anchor-selected flags, the path's point-selection
    // flag, the forward-shown flags, the backward-shown flags.
    void UnSelectAllPt(int anchors, int pathFlag, int fwd, int bwd);
    // segment = 0: select (on = 1) or deselect the anchor at pos with both handles shown;
    // segment = 1: show (on = 1) or hide the handles of the segment after pos.
    void SetCtrlPole(PlxPos pos, int segment, int on);
    bool IsBSelected() const; // path selected or any live anchor selected
    void UnSelecte() override;

    // ---- Edits ----
    void Reverse();
    // Splits the segment after pos at the point nearest to pt; returns the new anchor (its
    // position in posOut), or null when pos has no following segment.
    CBezierPoint* AddAnchor(PlxPos pos, LFPOINT pt, PlxPos* posOut = nullptr);
    // Moves the forward (forward = 1) or backward control of the anchor at pos to its saved
    // value + (dx, dy); a smooth anchor turns the other control opposite, keeping its length.
    void AlterCtrlPt(PlxPos pos, double dx, double dy, int forward);
    // Rotation of the transform targets from their backups: sin, cos about the centre.
    void RotatePt(double s, double c, LFPOINT centre);
    // Every live anchor = backup + (dx, dy).
    void MoveBSAnchorOneStep(double dx, double dy);
    // Transform targets (selected anchors, or all of a selected path) = backup + (dx, dy).
    void MoveAnchorOneStep(double dx, double dy);
    void BakBPoint();
    void Backup() override { BakBPoint(); }
    // Every anchor, removed ones included, = backup + (dx, dy), as a layer drag moves its
    // outline by the total offset since the press; boxes follow.
    void Move(double dx, double dy);
    // Plain translation of current points and backups.
    void Translate(double dx, double dy) override;
    void ScaleTranslation(double sx, double sy, double dx, double dy) override;
    // Grows rc over what a free-transform box of the type would move (0 selected anchors,
    // 1 selected path); found is set when this path contributes.
    void SetFreeTansBox(int boxType, LFRECT& rc, bool& found) const;
    // Whether a point takes part in the transform of the selection.
    bool IsTransformTarget(const CBezierPoint* p) const {
        return p && !p->IsRemoved() && (m_bSelected || p->m_bSelected);
    }

    // ---- Geometry ----
    static LFPOINT GetPoint(const LFPOINT& p0, const LFPOINT& c0, const LFPOINT& c1, const LFPOINT& p1, double t);
    // Point at t in [0,1] on the segment after pos (t clamped); the anchor itself when it
    // has no following segment.
    LFPOINT GetPoint(PlxPos pos, double t) const;
    // The curve flattened to integer points (no closing point repeated).
    std::vector<QPoint> GetRegionPoints() const;
    // Flattened polyline(s) in image pixels × scale; each subpath one polygon.
    std::vector<QPolygonF> Flatten(double scale, double tolPx = 0.25) const;
    // The same into a caller's buffer (cleared first); a closed path's first point is not repeated.
    // minStep > 0 leaves out points closer than that to the previous one (for drawing).
    void FlattenInto(QPolygonF& poly, double scale, double tolPx = 0.25, double minStep = 0) const;
    void FlattenInto(std::vector<QPointF>& pts, double scale, double tolPx = 0.25, double minStep = 0) const;
    // The flattening that drawing uses at small zooms: curves to tolPx (a curve whose controls
    // lie near its chord is one line), then every point left out that lies within eps of the
    // line that replaces it (first and last points stay; eps 0 leaves out nothing).
    void FlattenReduced(std::vector<QPointF>& pts, double scale, double tolPx, double eps) const;
    QPainterPath ToPainterPath(double scale) const;

    // ---- Drawing ----
    void Draw(QPainter& p, const PlxDrawContext& dc) const override;
    // Asks memory for the flattening this path keeps for drawing (as a hint, without a lock: a
    // layer asks for the next path's while it draws one).
    void PrefetchDrawing() const;
    void DrawMarks(QPainter& p, const PlxDrawContext& dc) const override;
    bool ShowsMarks() const override { return m_bEdit || m_bPtSelected || m_bSelected; }
    std::unique_ptr<CVectorShape> CloneShape() const override;
    // A new copy of the path (fresh ids once it joins a list with a registry).
    CBezierVector* CloneBV() const { return new CBezierVector(*this); }
    void AttachRegistry(CObjectRegistry* reg) override;
    void WriteBody(PlxByteWriter& w, bool keepRemoved) const override;
    // Reads a body written by WriteBody; null on bad input.
    static std::unique_ptr<CBezierVector> ReadBody(PlxByteReader& r, uint16_t version);

    // Bytes held by the flattenings that drawing keeps (all paths together), and the most they
    // may hold (kDrawCacheBudget unless set); a path whose flattening would go over is
    // flattened at every draw instead.
    static int64_t DrawCacheBytes();
    static constexpr int64_t kDrawCacheBudget = int64_t(96) << 20;
    static void SetDrawCacheBudget(int64_t bytes);
    // Flattenings made for drawing that is not transient, all paths together since the program
    // started: a drawing that finds its kept flattening makes none.
    static int64_t FlatteningsMade();

private:
    template <class F> void ForEachSegment(F&& f) const; // f(const CBezierPoint& a, const CBezierPoint& b, PlxPos posA)
    struct DrawCache;
    // The drawing flattening of the path at a zoom, kept from an earlier draw when the points it
    // was made from are still those of the path, else made now (and kept when it fits the
    // budget). Null when the path has no live point.
    // A transient drawing uses a kept flattening that fits but keeps none of its own.
    std::shared_ptr<const DrawCache> DrawFlattening(double zoom, bool reduced, double tol, double eps, bool pieces,
                                                    bool transient) const;
    // The anchors. Read through List(); every change of the list itself (an anchor added,
    // removed or moved in it) goes through ChangeList(), which advances ShapeEpoch() so that
    // kept flattenings compare their points again.
    const PlxList<CBezierPoint>& List() const { return m_pointList; }
    PlxList<CBezierPoint>& ChangeList() {
        CBezierPoint::BumpShapeEpoch();
        return m_pointList;
    }
    PlxPathAttr m_attr;
    PlxList<CBezierPoint> m_pointList;
    LFRECT m_rcBorder{};
    LFRECT m_rcCtrl{};
    // Read and replaced under a lock shared by few paths (several threads draw at once).
    mutable std::shared_ptr<DrawCache> m_drawCache;
    // Where the kept flattening and its points lay when it was kept, for PrefetchDrawing alone
    // (a stale address only costs a useless prefetch). A copy of the path starts without.
    struct DrawHint {
        std::atomic<const void*> entry{nullptr};
        // The points' address with the lines of them to ask for, less one, in its lowest bits.
        std::atomic<uintptr_t> points{0};
        DrawHint() = default;
        DrawHint(const DrawHint&) {}
        DrawHint& operator=(const DrawHint&) { return *this; }
    };
    mutable DrawHint m_drawHint;
};

// Distance from p to the segment a-b.
double PlxDistanceToSegment(LFPOINT p, LFPOINT a, LFPOINT b);
