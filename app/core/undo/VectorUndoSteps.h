// The undo steps that vector editing records (types 0 to 37 of the undo vocabulary), as plain
// values. The controller fills one of these and hands it to its step recorder; the record's
// byte layout is written by WriteVectorStep, so the controller never writes bytes itself.
// Objects are named by their data-model id (layers, shapes, anchors); list positions by the
// 32-bit position their list returned. Every count in a record is the number of entries
// written after it, taken from the entries themselves.
#pragma once

#include "CBezierVector.h"
#include "CShapeList.h"
#include "PlxTextMeasure.h"
#include "PlximTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class CUndoStepRecord;
class CUndoStepReader;

// 0: a new path (pen, shape tools).
struct VecStepNewPath {
    static constexpr int kType = 0;
    PlxId layer = 0;
    PlxPos pos = 0; // position of the path in the layer's shape list
};
// 1: an anchor appended by the pen.
struct VecStepAnchorAdded {
    static constexpr int kType = 1;
    PlxId path = 0;
    PlxId anchor = 0;
};
// 2: the pen closed its path; 3: a pen path ended by a deselection or the right button.
struct VecStepPathEnded {
    int type = 2;
    PlxId path = 0;
};
// 4: selected anchors moved by the direct selection.
struct VecAnchorShown {
    PlxId anchor = 0;
    int32_t fwdShown = 0;
    int32_t bwdShown = 0;
};
struct VecStepAnchorsMoved {
    static constexpr int kType = 4;
    int32_t dx = 0, dy = 0;
    PlxId layer = 0;
    std::vector<VecAnchorShown> anchors;
};
// 5: a control handle moved.
struct VecStepHandleMoved {
    static constexpr int kType = 5;
    PlxId layer = 0, path = 0, anchor = 0;
    LFPOINT fwdBefore, bwdBefore, fwdAfter, bwdAfter;
};
// 6: selected paths moved; 26: selected point symbols moved.
struct VecStepShapesMoved {
    int type = 6;
    int32_t dx = 0, dy = 0;
    std::vector<PlxId> shapes;
};
// 7 (anchor part) and 8 (handle part): a point converted.
struct VecStepPointConverted {
    int type = 7;
    PlxId layer = 0, path = 0, anchor = 0;
    LFPOINT fwdBefore, bwdBefore;
    int32_t smoothBefore = 0, smoothAfter = 0;
    LFPOINT fwdAfter, bwdAfter;
};
// 9: an anchor inserted into a segment.
struct VecStepAnchorInserted {
    static constexpr int kType = 9;
    PlxId layer = 0, path = 0, p = 0, q = 0;
    LFPOINT pFwdBefore, qBwdBefore, pFwdAfter, qBwdAfter;
    PlxId newAnchor = 0;
};
// 10: an anchor deleted.
struct VecStepAnchorDeleted {
    static constexpr int kType = 10;
    PlxId layer = 0, path = 0, anchor = 0;
};
// 11: a segment reshaped (q = 0 when p is the last anchor; its two points are then not written).
struct VecStepSegmentReshaped {
    static constexpr int kType = 11;
    PlxId layer = 0, path = 0, p = 0, q = 0;
    LFPOINT pFwdBefore, pFwdAfter, qBwdBefore, qBwdAfter;
};
// 12: paths or anchors transformed by the box.
struct VecBoxAnchor {
    PlxId anchor = 0;
    LFPOINT anchorPt, fwd, bwd;
};
struct VecStepBoxTransform {
    static constexpr int kType = 12;
    PlxId layer = 0;
    int32_t handleBefore = -1;
    std::array<LFPOINT, 4> boxBefore{};
    std::vector<VecBoxAnchor> before;
    int32_t handleAfter = -1;
    std::array<LFPOINT, 4> boxAfter{};
    std::vector<VecBoxAnchor> after; // the same anchors as `before`, in the same order
};
// 13: two open paths joined into a new one.
struct VecStepPathsJoined {
    static constexpr int kType = 13;
    PlxId layer = 0, joined = 0, penPath = 0, hitPath = 0;
};
// 15: the live marquee region cleared.
struct VecStepRegionCleared {
    static constexpr int kType = 15;
    PlxId layer = 0, path = 0;
};
// 16: a marquee region or the select-all region made.
struct VecStepRegionMade {
    static constexpr int kType = 16;
    PlxId layer = 0;
    PlxPos pos = 0;
    PlxId slotBefore = 0;
    PlxId newPath = 0;
    int32_t closed = 1;
};
// 17 cut, 18 delete, 19 paste of the selected shapes.
struct VecStepShapeList {
    int type = 18;
    PlxId layer = 0;
    std::vector<PlxId> shapes;
};

// 20 new text, 25 point symbol placed: the shape appended to the layer's shape list.
struct VecStepShapeAdded {
    int type = 20;
    PlxId layer = 0;
    PlxId shape = 0;
};
// 21: path attributes set; every listed path keeps its old attributes for undo.
struct VecPathAttrOld {
    PlxId path = 0;
    PlxPathAttr attr;
};
struct VecStepPathAttrs {
    static constexpr int kType = 21;
    PlxId layer = 0;
    PlxPathAttr attrAfter;
    std::vector<VecPathAttrOld> paths;
};
// 22: a text's frame transformed: angle, font and frame corners before and after.
struct VecTextFrame {
    double angle = 0;
    PlxLogFont font;
    std::array<LFPOINT, 4> corners{};
};
struct VecStepTextFrame {
    static constexpr int kType = 22;
    PlxId layer = 0, text = 0;
    VecTextFrame before, after;
};
// 23: selected texts moved by (dx, dy) hundredths of a point.
struct VecStepTextsMoved {
    static constexpr int kType = 23;
    PlxId layer = 0;
    int32_t dx = 0, dy = 0;
    std::vector<PlxId> texts;
};
// 24: text properties. Texts are stored in a fixed field of kVecTextField UTF-16 units,
// little-endian (256 bytes: at most 127 units, a terminating zero, zero padding); longer texts
// are cut when written.
struct VecTextProps {
    PlxLogFont font;
    COLORREF colour = 0;
    std::u16string text;
    std::array<LFPOINT, 4> corners{};
};
inline constexpr size_t kVecTextField = 128;
struct VecStepTextProps {
    static constexpr int kType = 24;
    PlxId layer = 0, text = 0;
    VecTextProps before, after;
};
// 27: point symbols given a symbol index and value; each keeps its old pair for undo.
struct VecPointOld {
    PlxId point = 0;
    int32_t symbol = 0, value = 0;
};
struct VecStepPointProps {
    static constexpr int kType = 27;
    PlxId layer = 0;
    int32_t symbolAfter = 0, valueAfter = 0;
    std::vector<VecPointOld> points;
};
// 28: the info box dragged by an edge; the five values in the order column 2, column 1, row 1,
// height, width.
struct VecStepInfoBoxEdge {
    static constexpr int kType = 28;
    std::array<int32_t, 5> before{}, after{};
};
// 29: an info-box cell's text edited (counted UTF-16 texts, no terminator).
struct VecStepInfoCellText {
    static constexpr int kType = 29;
    int32_t cell = 0;
    std::u16string before, after;
};
// 30: an info-box cell's font and colour.
struct VecStepInfoCellFont {
    static constexpr int kType = 30;
    int32_t cell = 0;
    PlxLogFont fontBefore;
    COLORREF colourBefore = 0;
    PlxLogFont fontAfter;
    COLORREF colourAfter = 0;
};
// 32 text font, 33 text size, 34 text style (34 also carries the underline flags).
struct VecTextFontChange {
    PlxId text = 0;
    PlxLogFont before;
    int32_t underlineBefore = 0;
    PlxLogFont after;
    int32_t underlineAfter = 0;
};
struct VecStepTextFonts {
    int type = 32;
    std::vector<VecTextFontChange> texts;
};
// 35: text colours.
struct VecTextColourChange {
    PlxId text = 0;
    COLORREF before = 0, after = 0;
};
struct VecStepTextColours {
    static constexpr int kType = 35;
    std::vector<VecTextColourChange> texts;
};
// 36: the text a path carries along itself (text field as in 24).
struct VecPathText {
    PlxLogFont font;
    COLORREF colour = 0;
    std::u16string text;
};
struct VecStepPathText {
    static constexpr int kType = 36;
    PlxId layer = 0, path = 0;
    VecPathText before, after;
};

using VectorStep = std::variant<VecStepNewPath, VecStepAnchorAdded, VecStepPathEnded, VecStepAnchorsMoved,
                                VecStepHandleMoved, VecStepShapesMoved, VecStepPointConverted, VecStepAnchorInserted,
                                VecStepAnchorDeleted, VecStepSegmentReshaped, VecStepBoxTransform, VecStepPathsJoined,
                                VecStepRegionCleared, VecStepRegionMade, VecStepShapeList, VecStepShapeAdded,
                                VecStepPathAttrs, VecStepTextFrame, VecStepTextsMoved, VecStepTextProps,
                                VecStepPointProps, VecStepInfoBoxEdge, VecStepInfoCellText, VecStepInfoCellFont,
                                VecStepTextFonts, VecStepTextColours, VecStepPathText>;

// The undo step type of a step value.
int VectorStepType(const VectorStep& step);
// Appends the step's record in its stored layout (little-endian, 4-byte ids, 16-byte points).
void WriteVectorStep(const VectorStep& step, CUndoStepRecord& out);
// Reads the record of a step type back; false (and `out` unchanged) when the type is not one
// these records serve or the record does not read back whole: every count is checked against
// the bytes the record still holds before anything is allocated.
bool ReadVectorStep(int type, CUndoStepReader& in, VectorStep& out);

// Records the vector-editing controller's steps in an undo history (the document's, or a test's).
class IVectorStepRecorder {
public:
    virtual ~IVectorStepRecorder() = default;
    // Records one undo step; false when it could not be recorded.
    virtual bool RecordVectorStep(const VectorStep& step) = 0;
};

// What the vector undo handlers tell the view's vector-editing controller after they changed the
// layers; the controller implements it.
class IVectorUndoListener {
public:
    virtual ~IVectorUndoListener() = default;
    // Forget every object held: undo and redo may have removed or freed them.
    virtual void ResetGesture() = 0;
    // A box transform was undone or redone: the box is hidden and path selection chosen.
    virtual void OnBoxStepApplied() = 0;
    // A pen step was undone or redone and left this open path as the pen's: the pen goes on
    // drawing it from its last anchor (the head's anchor when `atHead`, where anchors were being
    // placed before the head), as if it had never stopped. Called after ResetGesture.
    virtual void TakeUpPenPath(CBezierVector* path, bool atHead) = 0;
};
