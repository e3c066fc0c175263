#include "undo/UndoDispatch.h"

namespace {

constexpr UndoHandlerRef None{};
constexpr UndoHandlerRef H(int family, UndoRole role) {
    return UndoHandlerRef{static_cast<int16_t>(family), role};
}
constexpr UndoHandlerRef U(int family) {
    return H(family, UndoRole::Undo);
}
constexpr UndoHandlerRef R(int family) {
    return H(family, UndoRole::Redo);
}
constexpr UndoHandlerRef X(int family) {
    return H(family, UndoRole::Release);
}

// A vector step with its own undo/redo pair and no release action.
constexpr UndoTypeEntry V(int type, int name) {
    return {static_cast<int16_t>(name), U(type), R(type), None};
}
// A vector step with its own pair and its own release action.
constexpr UndoTypeEntry VX(int type, int name) {
    return {static_cast<int16_t>(name), U(type), R(type), X(type)};
}
// A step served by another family's handlers.
constexpr UndoTypeEntry F(int family, int name, bool release) {
    return {static_cast<int16_t>(name), U(family), R(family), release ? X(family) : None};
}

constexpr int HIS = kUndoNameFixedHIS;
constexpr int RB = kUndoFamilyRasterBlocks;
constexpr int RL = kUndoFamilyRasterLayer;

constexpr std::array<UndoTypeEntry, kUndoTypeCount> kTable = {{
    VX(0, 123),                                // 0 New curve
    VX(1, 124),                                // 1 New anchor
    V(2, 125),                                 // 2 Close curve
    V(3, 126),                                 // 3 End curve
    V(4, 129),                                 // 4 Move anchor
    V(5, 71),                                  // 5 Move control point
    V(6, 133),                                 // 6 Move curve
    V(7, 132),                                 // 7 Change anchor
    {130, U(7), R(7), None},                   // 8 Move angle (7's pair)
    V(9, 134),                                 // 9 Add anchor
    V(10, 135),                                // 10 Delete anchor
    V(11, 131),                                // 11 Move curve segment
    V(12, 138),                                // 12 Free transform curve
    VX(13, 139),                               // 13 Connect curve
    VX(14, 64),                                // 14 New Vector layer
    V(15, 137),                                // 15 Cancel area
    VX(16, 136),                               // 16 New area
    V(17, 140),                                // 17 Cut vector
    {141, U(17), R(17), None},                 // 18 Delete vector (17's pair)
    {142, R(17), U(17), X(19)},                // 19 Paste vector (17's pair reversed)
    VX(20, 127),                               // 20 New note
    V(21, 143),                                // 21 Change curve opinion
    V(22, 145),                                // 22 Free transform note
    V(23, 146),                                // 23 Move note
    V(24, 144),                                // 24 Change note opinion
    VX(25, 128),                               // 25 New dot icon
    V(26, 147),                                // 26 Move point
    V(27, 148),                                // 27 Change dot opinion
    V(28, 149),                                // 28 Move info box
    V(29, 150),                                // 29 Change info font
    V(30, 150),                                // 30 Change info font (its own pair)
    V(31, 65),                                 // 31 Delete vector layer
    V(32, 151),                                // 32 Change note font
    {152, U(32), R(32), None},                 // 33 Change note size (32's pair)
    {153, U(32), R(32), None},                 // 34 Change note style (32's pair)
    V(35, 154),                                // 35 Change note color
    V(36, 155),                                // 36 Note along the path
    VX(37, 156),                               // 37 Import vector file
    F(RB, 350, true),                          // 38 Sharp
    F(RB, HIS, true),                          // 39 HIS
    F(RB, 352, true),                          // 40 Edge Enhance
    F(RB, 353, true),                          // 41 Curve enhance
    F(RB, 354, true),                          // 42 Line enhance
    F(RB, 355, true),                          // 43 Logarithm enhance
    F(RB, 356, true),                          // 44 Negative
    F(RB, 357, true),                          // 45 Equation
    F(RB, 358, true),                          // 46 Adaptive
    F(RB, 350, true),                          // 47 to 55: the same on the whole image
    F(RB, HIS, true),                          // 48
    F(RB, 352, true),                          // 49
    F(RB, 353, true),                          // 50
    F(RB, 354, true),                          // 51
    F(RB, 355, true),                          // 52
    F(RB, 356, true),                          // 53
    F(RB, 357, true),                          // 54
    F(RB, 358, true),                          // 55
    F(RL, 359, true),                          // 56 Free Transform
    F(RL, 171, true),                          // 57 Rotate
    F(RL, 172, true),                          // 58 Correct
    F(RL, 175, true),                          // 59 Cut
    F(kUndoFamilyPaste, 349, true),            // 60 Paste
    F(kUndoFamilyMoveLayer, 157, false),       // 61 Move layer
    F(kUndoFamilyShowHideLayer, 173, false),   // 62 Delete layer: undo shows, redo hides
    F(kUndoFamilyControlPoint, 362, false),    // 63 Add control point
    F(kUndoFamilyControlPointEdit, 71, false), // 64 Move control point
    F(RL, 360, true),                          // 65 Grey
    F(RL, 361, true),                          // 66 True color
    {174, R(kUndoFamilyShowHideLayer), U(kUndoFamilyShowHideLayer), None}, // 67 Load new layer
    F(RB, 158, true),                                                      // 68 Pen
    F(RB, 159, true),                                                      // 69 Air brush
    F(RB, 160, true),                                                      // 70 Brush
    F(RB, 161, true),                                                      // 71 Rubber stamp
    F(RB, 161, true),                                                      // 72 Rubber stamp
    F(RB, 162, true),                                                      // 73 Pattern stamp
    F(RB, 163, true),                                                      // 74 Eraser
    F(RB, 164, true),                                                      // 75 Gradient
    F(kUndoFamilyBucket, 165, true),                                       // 76 Bucket
    F(RB, 166, true),                                                      // 77 Blur tool
    F(RB, 167, true),                                                      // 78 Sharp tool
    F(RB, 168, true),                                                      // 79 Burn
    F(RB, 169, true),                                                      // 80 Deepen
    F(RB, 170, true),                                                      // 81 Sponge
    F(kUndoFamilyCanvasSize, 176, false),                                  // 82 Change canvas size
}};

} // namespace

const UndoTypeEntry* UndoTypeInfo(int type) {
    return IsUndoStepType(type) ? &kTable[type] : nullptr;
}

int UndoHistoryNameId(int type) {
    return IsUndoStepType(type) ? kTable[type].nameId : kUndoNameNone;
}

QString UndoHistoryName(int type, const std::function<QString(int)>& getString) {
    int id = UndoHistoryNameId(type);
    if (id == kUndoNameFixedHIS)
        return QStringLiteral("HIS");
    if (id < 0 || !getString)
        return QString();
    return getString(id);
}

UndoHandlerRef CUndoDispatch::Slot(int type, UndoRole role) {
    const UndoTypeEntry* e = UndoTypeInfo(type);
    if (!e)
        return None;
    switch (role) {
    case UndoRole::Undo:
        return e->undo;
    case UndoRole::Redo:
        return e->redo;
    case UndoRole::Release:
        return e->release;
    }
    return None;
}

bool CUndoDispatch::SetHandler(int family, UndoRole role, Handler handler) {
    if (!IsUndoStepType(family))
        return false;
    m_handlers[family][static_cast<int>(role)] = std::move(handler);
    return true;
}

bool CUndoDispatch::SetFamilyHandlers(int family, Handler undo, Handler redo, Handler release) {
    return SetHandler(family, UndoRole::Undo, std::move(undo)) && SetHandler(family, UndoRole::Redo, std::move(redo)) &&
           SetHandler(family, UndoRole::Release, std::move(release));
}

bool CUndoDispatch::HasHandler(int family, UndoRole role) const {
    return IsUndoStepType(family) && static_cast<bool>(m_handlers[family][static_cast<int>(role)]);
}

bool CUndoDispatch::CanRun(int type, UndoRole role) const {
    const UndoHandlerRef ref = Slot(type, role);
    return !ref.IsNone() && HasHandler(ref.family, ref.role);
}

bool CUndoDispatch::CanRecord(int type) const {
    return CanRun(type, UndoRole::Undo) && CanRun(type, UndoRole::Redo) &&
           (Slot(type, UndoRole::Release).IsNone() || CanRun(type, UndoRole::Release));
}

bool CUndoDispatch::Run(int type, UndoRole role, const CUndoCall& call) const {
    UndoHandlerRef ref = Slot(type, role);
    if (ref.IsNone() || !call.doc)
        return false;
    const Handler& h = m_handlers[ref.family][static_cast<int>(ref.role)];
    if (!h)
        return false;
    h(call);
    return true;
}
