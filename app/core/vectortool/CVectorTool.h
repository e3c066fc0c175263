// The vector-editing controller of a document view: the state of the gesture in progress,
// conversions between window pixels, image pixels and line-width units, hit tests on the active
// layer's shapes, the shapes the pen and the shape tools build, the free-transform box around
// selected paths or anchors, and the previews drawn while dragging.
//
// Widget-free: the view reaches it through plain calls with window points and the modifiers of
// each event, and it reaches the view, the undo recorder, the message box and the menus through
// the interfaces of VectorToolHost.h. Previews are retained: the controller keeps what it shows
// and the view paints it last with PaintOverlay (inverting what lies below, no antialiasing);
// each change invalidates the old and the new extent.
#pragma once

#include "CShapeList.h"
#include "PlximTypes.h"
#include "vectortool/VectorToolHost.h"

#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <Qt>

#include <array>
#include <functional>
#include <string>
#include <vector>

class CBezierPoint;
class CBezierVector;
class CImageManager;
class CPointUnit;
class CAnnotation;
class CQlvLayer;
class CToolSettings;
class QImage;
class QPainter;

// Tool codes and cursor ids the controller reads and writes.
namespace VecTool {
enum Code : int {
    kPen = 1, kAddAnchor = 3, kDeleteAnchor = 4, kDirectSelect = 5, kPathSelect = 6, kLine = 7, kPolyline = 8,
    kPolygon = 9, kConvertPoint = 10, kRectangle = 11, kEllipse = 12, kFreeTransform = 14, kText = 15,
    kPointSymbol = 16, kMove = 17, kCustomShape = 18, kRectMarquee = 25, kEllipseMarquee = 26
};
enum Cursor : int {
    kCurPenNew = 1, kCurPenNext = 2, kCurInsert = 3, kCurDelete = 4, kCurConvert = 5, kCurClose = 6,
    kCurContinue = 7, kCurMove = 9, kCurRetract = 10, kCurDirect = 11, kCurPathSelect = 12,
    kCurTextNew = 25, kCurOverText = 26, kCurTextHandle = 27
};
} // namespace VecTool

// UI strings the controller shows.
inline constexpr int kStrWrongUnit = 98;
inline constexpr int kStrMarqueeOnVectorLayer = 385;
inline constexpr int kStrTextOnImageLayer = 386;
// Not a string-table id: the message box shows CVectorTool::TextTooLongMessage().
inline constexpr int kMsgTextTooLong = -1;

class CVectorTool : public IVectorUndoListener {
public:
    // Tool code, cursor id, line width and colours come from `settings` (the program's when null).
    explicit CVectorTool(const VectorToolServices& services, CToolSettings* settings = nullptr);
    ~CVectorTool() override;
    CVectorTool(const CVectorTool&) = delete;
    CVectorTool& operator=(const CVectorTool&) = delete;

    // ---- State ----
    void ResetState();
    // Ends the pen path and polyline in progress and forgets every object the controller holds
    // (called after undo and redo, which may have removed or freed them).
    void ResetGesture() override;
    // The same after the active layer or the document's layer list changed.
    void OnLayerChanged() {
        FinishText(true);
        ResetGesture();
    }
    void SetPathSelectedState();
    // Only the active image layer shows its selection: region state 1 for it, 0 for the other
    // image layers (run whenever the active layer changes).
    void SetRegionState();
    CQlvLayer* GetActiveLayer() const;
    // The active layer's shapes when it has any, else null.
    CShapeList* ActiveShapes() const;
    int GetLineWidth() const;
    int ToolCode() const;
    // True while the controller itself changes the tool (the transform box), so that the
    // deselection that a tool change from the tool box brings does not follow.
    bool IsChangingTool() const { return m_bOwnToolChange; }
    int CursorId() const;
    void SetCursorId(int id);

    // ---- Units ----
    // Units: 0 screen pixels, 1 twips, 2 points, 3 hundredths of a millimetre, 4 thousandths
    // of an inch; line widths are hundredths of a point. dpi 0: the view's logical resolution.
    // Another unit shows message 98 and gives 0.
    int PixelsToLineWidth(int value, unsigned unit, int dpi = 0) const;
    int LineWidthToPixels(int value, unsigned unit, int dpi = 0) const;
    static int PixelsToLineWidthAt(int value, unsigned unit, int dpi, bool* ok = nullptr);
    static int LineWidthToPixelsAt(int value, unsigned unit, int dpi, bool* ok = nullptr);
    static void ScaleRect(QRect& r, double zoom); // coordinates (left, top, right, bottom) × zoom
    static void ScaleRect(int r[4], double zoom);
    bool IsWithinDragThreshold() const;

    // ---- Coordinates ----
    QPoint ClientToImage(const QPoint& client) const;
    QPoint ImageToClient(const LFPOINT& image) const;
    // An image rectangle grown by `grow`, scaled, moved to window pixels and invalidated.
    void InvalidateImageRect(const LFRECT& r, int grow, bool erase);
    // Repaints the whole window over the view's picture of its layers, rendering no layer:
    // for a change of selection only, whose marks the view paints over its layers.
    void InvalidateMarks();

    // ---- Mouse and keys (window points; modifiers of the event) ----
    void OnLButtonDown(const QPoint& client, Qt::KeyboardModifiers mods);
    void OnMouseMove(const QPoint& client, Qt::KeyboardModifiers mods);
    // Whether OnMouseMove with no button held would change no document and touch nothing a
    // background render reads: no gesture is under way, the document, layer and tool are those
    // of the last event (else the move first ends a polyline or a text entry), and the tool's
    // hover only hit-tests (pure reads of the shapes' points), shows its cursor or the preview.
    bool HoverKeepsDocuments() const;
    void OnLButtonUp(const QPoint& client, Qt::KeyboardModifiers mods);
    // The view's double click (after the press and release of the first click).
    void OnLButtonDblClk(const QPoint& client, Qt::KeyboardModifiers mods);
    // Shift or Ctrl changed: the rectangle and ellipse previews follow at once.
    void OnModifiersChanged(Qt::KeyboardModifiers mods);
    // Right-button press: true when the info box's menu was shown.
    bool ShowContextMenu(const QPoint& client);

    // ---- Selection services ----
    void DeselectAll();
    void UnselectPaths();
    void UnselectPoints();
    void UnselectOtherPaths(CBezierVector* keep);
    static void SelectSegmentAfter(CBezierVector* path, PlxPos pos);
    void MoveSelectedAnchors(int dx, int dy);
    void BackupSelection();
    // Records step 17, 18 or 19 with the selected shapes of the active layer.
    bool RecordSelection(int type);
    // The Delete key: the selected shapes of the active layer are removed (step 18); false when
    // nothing was selected.
    bool DeleteSelection();

    // ---- Hit tests (image pixels) ----
    bool HitTestPathEnd(LFPOINT pt, CBezierVector*& path, PlxPos& pos, int& flag, CBezierVector* exclude);
    bool HitTestPathPoint(LFPOINT pt, PlxPos& pos, int& flag, bool includeNewest);
    bool HitTestAnchorOrHandle(LFPOINT pt, PlxPos& pos, int& flag);
    bool HitTestPathArea(LFPOINT pt, CBezierVector*& path);
    bool HitTestPointUnit(LFPOINT pt, CPointUnit*& symbol);
    bool SelectPathsInRect(const LFRECT& r);
    bool SelectPathsCrossingRect(const LFRECT& r);
    // Hit tolerance in image pixels: a few window pixels at the current zoom.
    double HitTolerance() const;

    // ---- Shapes ----
    static void BuildEllipsePoints(int left, int top, int right, int bottom, CBezierPoint* pts[4]);
    static void BuildArrowOutline(QPoint out[8], QPoint a, QPoint c);
    bool AddRectRegion(QPoint up, Qt::KeyboardModifiers mods);
    bool AddEllipseRegion(QPoint up, Qt::KeyboardModifiers mods);
    bool AddRectanglePath(int width, int height);
    // The first selected path of an image layer becomes the layer's selection region (step 16);
    // only with the path-selection tool and a path that is not a region already.
    bool PathToRegion();
    bool ClearRegion();
    bool AddArrowPath(QPoint up);
    static CBezierVector* JoinPaths(const CBezierVector* a, const CBezierVector* b, int order);

    // ---- Geometry ----
    static QRect QuadBounds(const std::array<LFPOINT, 4>& pts, int pad);
    static QPoint DividePoint(QPoint p, QPoint q, double r);
    static QPoint ConstrainSquare(QPoint from, QPoint to);
    static bool IsInsideRect(LFPOINT p, LFPOINT c1, LFPOINT c2);
    static double Distance(LFPOINT a, LFPOINT b);
    static double DistanceToSegment(LFPOINT p, LFPOINT a, LFPOINT b);
    static double SineBetween(LFPOINT p1, LFPOINT p2, LFPOINT o);
    static double CosineBetween(LFPOINT p1, LFPOINT p2, LFPOINT o);
    static LFPOINT RotatePoint(double s, double c, LFPOINT p, LFPOINT o);

    // ---- Free-transform box ----
    enum CursorKind { kResize = 0, kRotate = 1 };
    static int CursorForDirection(LFPOINT p, LFPOINT o, int kind);
    // Box around the selected anchors (0) or paths (1); shows it and switches to tool 14.
    bool BeginFreeTransform(int boxType);
    // Hides the box and restores the tool and cursor from before it.
    void EndFreeTransform();
    // After the undo or redo of a box transform: the box is hidden and path selection chosen.
    void OnBoxStepApplied() override;
    // After the undo or redo of a pen step: an open path of the active layer that still has
    // anchors becomes the pen's path again, continued from its last anchor.
    void TakeUpPenPath(CBezierVector* path, bool atHead) override;
    void HitTestTransformBox(LFPOINT pt);
    LFPOINT ToBoxAxes(LFPOINT p) const;
    LFPOINT FromBoxAxes(LFPOINT p) const;
    void ScaleSelection(double sx, double sy);
    void NormaliseHandle();
    bool IsTransformBoxShown() const { return m_bTransformBox; }
    const std::array<LFPOINT, 4>& Box() const { return m_box; }
    int Handle() const { return m_handle; }
    int HandleKind() const { return m_handleKind; }

    // ---- Text annotations (CVectorToolText.cpp) ----
    // Longest text the entry takes and the text records hold, in UTF-16 units.
    static constexpr int kMaxTextUnits = int(kVecTextField) - 1;
    // Ends the in-place entry; with `commit` a non-empty text becomes an annotation of the layer
    // that was active when the entry began (step 20), while that layer is still a live vector
    // layer. The entry is closed first and not touched afterwards. True when a text was made.
    bool FinishText(bool commit);
    bool IsTextEntry() const { return m_bTextEntry; }
    // The entry's window rectangle and the image point where its text starts.
    QRect TextEntryRect() const { return m_rcTextEntry; }
    QPoint TextPoint() const { return m_ptText; }
    // The font the entry shows the typed text in (its height in hundredths of a point).
    const PlxLogFont& EntryFont() const { return m_textFont; }
    bool HitTestText(LFPOINT pt, CAnnotation*& text);
    bool HitTestTextHandle(LFPOINT pt, CAnnotation*& text, int& kind, int& handle);
    void RefreshTextPoints();
    void DeselectTexts();
    void MoveSelectedTexts(int dx, int dy);
    // The text tool bar's choices applied to the selected texts of the active vector layer, one
    // undo step each (32 font, 33 size, 34 style, 35 colour); false, with nothing recorded, when
    // there is no such layer or no selected text, or the value is refused.
    bool SetTextFont(const PlxLogFont& font);
    bool SetTextSize(int size);
    bool SetTextStyle(int style);
    bool SetTextColor(COLORREF colour);
    static void ApplyTextStyle(PlxLogFont& font, int32_t& underline, int style);
    // The text under a right click (the text context menu acts on it).
    CAnnotation* ActiveText() const { return m_pActiveText; }
    bool PickActiveText(const QPoint& client);
    // New properties of a text (step 24) and of a path's text (step 36); a text longer than the
    // records hold is refused with a message and nothing changes.
    bool ApplyTextProps(CAnnotation* text, const std::u16string& newText, const PlxLogFont& font, COLORREF colour);
    bool ApplyPathText(CBezierVector* path, const std::u16string& newText, const PlxLogFont& font, COLORREF colour);
    // The single selected path of the active vector layer, else null.
    CBezierVector* SinglySelectedPath() const;
    // Message shown when a text is longer than the records hold.
    static QString TextTooLongMessage();
    // ---- Point symbols, the info box and the property commands (CVectorToolProps.cpp) ----
    // The icon tool's press: a point symbol of the point-symbol library (may be none) at an
    // image point of the active vector layer, step 25. A raster layer shows message 387.
    bool PlacePointSymbol(QPoint imagePt);
    // The release that ends an info-box press: step 28 when a line of the box was dragged.
    void InfoBoxRelease(QPoint imagePt);
    bool IsInfoBoxPress() const { return m_bInfoBoxPress; }
    // The selected paths of the active vector layer take the attributes (step 21 with the old
    // ones); false, with nothing recorded, without a vector layer or a selected path.
    bool SetPathProperties(const PlxPathAttr& attr);
    // The selected point symbols take the symbol id and radius (step 27); false without a
    // vector layer or a selected point symbol.
    bool SetPointProperties(int symbol, int radius);
    // The info box's current cell takes the font and colour (step 30); the alignment (no step);
    // a finished in-place edit of a cell is recorded (step 29). False without an info box.
    bool SetInfoCellFont(const PlxLogFont& font, COLORREF colour);
    bool SetInfoCellAlignment(uint32_t format);
    bool RecordInfoCellEdited();
    void InvalidateInfoBox(bool erase);
    // A double click on a cell of the info box: the box enters edit mode for it and the view
    // opens its in-place edit. False when the point is on no cell.
    bool EditInfoCell(QPoint imagePt);

    // ---- Overlay ----
    // Paints the transform box and the previews in window coordinates (the view calls it last).
    void PaintOverlay(QPainter& p);
    // Window rectangle the current previews cover (empty when none).
    QRect PreviewBounds() const;
    bool HasPreview() const { return !m_preview.empty(); }

    // ---- State read by the view and by tests ----
    CBezierVector* PenPath() const { return m_pPenPath; }
    CBezierVector* ActivePath() const { return m_pActivePath; }
    CPointUnit* ActivePoint() const { return m_pActivePoint; }
    bool IsDrawingPath() const { return m_bDrawingPath; }
    bool IsLineDrawing() const { return m_bLineDrawing; }
    bool IsDragging() const { return m_bDragging; }
    bool IsButtonDown() const { return m_bButtonDown; }
    bool PathHit() const { return m_bPathHit; }
    bool SymbolHit() const { return m_bSymbolHit; }
    int DragMode() const { return m_dragMode; }
    bool IsPressKindSet() const { return m_bRotating || m_bScaling || m_bMovingBox; }
    QPoint DownPoint() const { return m_ptDown; }
    double m_zoom = 1.0;

private:
    // Preview primitives in image pixels, drawn inverted.
    struct PreviewItem {
        enum Kind { Line, Rect, Ellipse, Polyline, Bezier, Square } kind = Line;
        enum Pen { Solid, Styled, Marquee, Dotted } pen = Solid;
        std::vector<LFPOINT> pts; // Line 2, Rect/Ellipse 2 corners, Polyline n, Bezier 4, Square centre
        int half = 0;             // Square: half-size in window pixels
    };
    friend class VectorOverlayPainter;

    CImageManager* Doc() const;
    IVectorToolView* View() const { return m_services.view; }
    bool Record(const VectorStep& step);
    void Message(int id);
    void CheckLayer();
    void ForgetObjects();
    CBezierVector* NewPathForLayer();
    bool AppendShapeToLayer(CBezierVector* path, PlxPos& pos);
    // Appends a new path to the active layer, records step 0 and repaints it; a path that
    // cannot be appended is deleted (false).
    bool AddNewPath(CBezierVector* path);
    CBezierVector* NewRegionPath() const;
    // A corner anchor (all three points at p, no flags).
    static CBezierPoint* NewCorner(QPoint p);
    PlxId LayerId() const;
    void InvalidateCtrlBox(CBezierVector* path, int grow, bool erase);
    void InvalidateSelectedPaths();
    // While set, InvalidateImageRect repaints over the layers only (a change of selection).
    bool m_bMarksOnly = false;
    struct MarksOnlyScope {
        MarksOnlyScope(CVectorTool& t, bool on) : flag(t.m_bMarksOnly) { flag = on; }
        ~MarksOnlyScope() { flag = false; }
        MarksOnlyScope(const MarksOnlyScope&) = delete;
        MarksOnlyScope& operator=(const MarksOnlyScope&) = delete;
        bool& flag;
    };
    void InvalidatePaths(int toolType);
    void InvalidateSelectedPoints();
    bool AddRegion(bool ellipse, QPoint up, Qt::KeyboardModifiers mods, bool fromMarquee);
    bool FinishRegionPath(CBezierVector* path, int form, bool ellipse);
    void RetirePreviousRegion(CQlvLayer* layer, CBezierVector* newPath, bool ellipse);
    void ActivateRegion(CQlvLayer* layer, CBezierVector* path, bool ellipse);

    // Previews.
    void SetPreview(std::vector<PreviewItem> items);
    void ClearPreview();
    std::vector<PreviewItem> RubberBandItems(QPoint end, Qt::KeyboardModifiers mods) const;
    void BoxCorners(int tool, QPoint end, Qt::KeyboardModifiers mods, QPoint& a, QPoint& b) const;
    void AddSegmentItem(std::vector<PreviewItem>& out, const CBezierPoint* p, const CBezierPoint* q) const;
    void AddHandleItems(std::vector<PreviewItem>& out, const CBezierPoint* p, int width, bool fwd, bool bwd,
                        bool anchor) const;
    void AddSelectedAnchorItems(std::vector<PreviewItem>& out) const;
    QRect ItemBounds(const PreviewItem& item) const;
    void PaintTransformBox(QPainter& p) const;

    // Gestures.
    void PenHover(LFPOINT pt);
    void PenPress(LFPOINT pt);
    void PenDrag(LFPOINT pt);
    void PenRelease();
    void StartPenPath(LFPOINT pt);
    void InsertAnchor(CBezierVector* path, PlxPos pos, LFPOINT pt);
    void DeleteAnchor(CBezierVector* path, PlxPos pos);
    // Ends the pen path: its selection cleared (anchor flags too when `anchors`), step 2 or 3.
    void EndPenPath(int stepType, int anchors);
    void AnchorToolHover(LFPOINT pt, bool segments);
    void ConvertHover(LFPOINT pt);
    void ConvertPress();
    void ConvertDrag(LFPOINT pt);
    void ConvertRelease();
    void PathSelectPress(LFPOINT pt, Qt::KeyboardModifiers mods);
    void DirectSelectPress(LFPOINT pt, Qt::KeyboardModifiers mods);
    void DirectSelectRelease(QPoint pt);
    void TrackDirectSelection(QPoint pt);
    void DragCurveSegment(QPoint pt);
    void TrackSelectionBand(QPoint pt);
    void TrackMove(QPoint pt);
    void FinishMove(QPoint pt);
    void TransformBoxPress();
    void TrackTransformBox(QPoint pt);
    void TransformBoxRelease();
    void RotateSelection(LFPOINT pt);
    void MarqueePress();
    void MarqueeRelease(QPoint pt, Qt::KeyboardModifiers mods);
    void ShapeRelease(QPoint pt, Qt::KeyboardModifiers mods);
    bool AddLinePath(QPoint up);
    bool AddRectanglePathFromDrag(QPoint up, Qt::KeyboardModifiers mods, bool ellipse);
    void PolylinePress(QPoint pt);
    void EndPolyline();
    void TrackRubberBand(QPoint pt, Qt::KeyboardModifiers mods);
    std::vector<VecBoxAnchor> TransformAnchors(bool saved) const;
    void EndOfGestureReset();
    void SetOwnToolCode(int code);
    // Text tool.
    void TextHover(LFPOINT pt);
    void TextPress(QPoint client, Qt::KeyboardModifiers mods);
    void TextDrag(QPoint pt);
    void TextRelease(QPoint pt);
    bool BeginTextEntry(QPoint client);
    void InvalidateTextBox(const CAnnotation* text, bool erase);
    CQlvLayer* LiveVectorLayer(PlxId id) const;
    // The selected texts of the active vector layer, or none.
    std::vector<CAnnotation*> SelectedTextsForOptions() const;
    bool RecordFontChange(int type, const std::function<void(PlxLogFont&, int32_t&)>& change);

    VectorToolServices m_services;
    CToolSettings* m_pSettings;
    PlxId m_layerSeen = 0;
    int m_toolSeen = -1;
    bool m_bOwnToolChange = false;
    CImageManager* m_docSeen = nullptr;

    int m_savedToolCode = 0;
    int m_savedCursorId = 0;
    bool m_bDragging = false;
    CBezierVector* m_pPenPath = nullptr;
    CBezierPoint* m_pOlderPoint = nullptr;
    CBezierPoint* m_pPrevPoint = nullptr;
    CBezierPoint* m_pNewPoint = nullptr;
    bool m_bStartNewPath = true;
    bool m_bPenAtHead = false; // the pen path grows at its head (continued from there)
    bool m_bDoubleClicked = false;
    QPoint m_ptDown, m_ptUp, m_ptLast;
    bool m_bDrawingPath = false;
    bool m_bLineDrawing = false;
    bool m_bDragPoints = false;
    bool m_bRubberBand = false;
    int m_penStyle = 0;
    int m_fillType = -2;
    bool m_bMovingPaths = false;
    PlxPos m_posAnchor = 0;
    CBezierVector* m_pActivePath = nullptr;
    CPointUnit* m_pActivePoint = nullptr;
    int m_dragMode = 0;
    bool m_bCurveChanged = false;
    std::array<LFPOINT, 4> m_box{}, m_boxAtPress{};
    LFPOINT m_boxCentre, m_boxCentreAtPress, m_scalePivot, m_grabLocal;
    double m_axisSin = 0.0, m_axisCos = 1.0;
    int m_handle = -1, m_handleAtPress = -1, m_handleKind = 0;
    bool m_bTransformBox = false;
    bool m_bRotating = false, m_bScaling = false, m_bMovingBox = false;
    int m_boxType = 1;
    QPoint m_ptDownClient, m_ptMoveClient;
    bool m_bButtonDown = false;
    int m_dragThreshold = 5;
    LFPOINT m_ptSavedCtrl1, m_ptSavedCtrl2;
    bool m_bSavedSmooth = false;
    bool m_bSymbolHit = false, m_bPathHit = false;
    bool m_bPressPicked = false; // the press of this gesture found something to drag
    bool m_bDirectActing = false; // the press chose direct selection (fixed until the release)
    CBezierVector* m_pPolyPath = nullptr; // the polyline or polygon being built
    QPoint m_polyLast;                    // its last vertex
    Qt::KeyboardModifiers m_mods = Qt::NoModifier;

    std::vector<PreviewItem> m_preview;

    // Text tool.
    PlxLogFont m_textFont;         // the entry's font: Arial, 1500 hundredths of a point
    QPoint m_ptText;               // where the entry's text starts, image pixels
    QRect m_rcTextEntry;           // the entry's window rectangle
    bool m_bTextEntry = false;
    PlxId m_textLayer = 0;         // the layer active when the entry began
    CImageManager* m_textDoc = nullptr; // and its document
    CAnnotation* m_pHitText = nullptr;
    CAnnotation* m_pTransformText = nullptr;
    CAnnotation* m_pActiveText = nullptr;
    bool m_bMoveTexts = false, m_bTransformText = false;
    int m_nTextHitKind = 0, m_nTextHandle = -1;
    bool m_bInfoBoxPress = false; // the info box took the press of this gesture
    bool m_bCursorSaved = false;  // the info box replaced the cursor id
    int m_nSavedCursor = 0;       // the cursor id to put back when the mouse leaves the box
};
