// The undo steps that vector editing records (types 0 to 37 of the undo vocabulary), as plain
// values. The controller fills one of these and hands it to its step recorder; the record's
// byte layout is written by WriteVectorStep, so the controller never writes bytes itself.
// Objects are named by their data-model id (layers, shapes, anchors); list positions by the
// 32-bit position their list returned. Every count in a record is the number of entries
// written after it, taken from the entries themselves.
#pragma once

#include "CShapeList.h"
#include "PlximTypes.h"

#include <array>
#include <cstdint>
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

using VectorStep = std::variant<VecStepNewPath, VecStepAnchorAdded, VecStepPathEnded, VecStepAnchorsMoved,
                                VecStepHandleMoved, VecStepShapesMoved, VecStepPointConverted, VecStepAnchorInserted,
                                VecStepAnchorDeleted, VecStepSegmentReshaped, VecStepBoxTransform, VecStepPathsJoined,
                                VecStepRegionCleared, VecStepRegionMade, VecStepShapeList>;

// The undo step type of a step value.
int VectorStepType(const VectorStep& step);
// Appends the step's record in its stored layout (little-endian, 4-byte ids, 16-byte points).
void WriteVectorStep(const VectorStep& step, CUndoStepRecord& out);
// Reads the record of a step type back; false (and `out` unchanged) when the type is not one
// these records serve or the record does not read back whole: every count is checked against
// the bytes the record still holds before anything is allocated.
bool ReadVectorStep(int type, CUndoStepReader& in, VectorStep& out);
