// The vocabulary of undo step types (0 to 82): each type's history name and the undo, redo and
// release handlers that serve it, and the table through which the document dispatches on type.
//
// Handlers are registered per handler slot. A slot is named by the family's first type and a
// role; types that share handlers name the same slot (7 and 8 share 7's pair, the raster edits
// all use 38's, ...), and some types use a pair the other way round (19 undoes with 17's redo;
// 67 hides with the handler that 62 redoes with). A type can be recorded only once its undo and
// redo slots (and its release slot, when it names one) have handlers (CanRecord), so a step is
// never kept that undo would silently skip; the editing features register their family's
// handlers (SetFamilyHandlers) as they are built.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QString>

class CTessaronDoc;
class CUndoFile;
class CUndoHistory;

enum class UndoRole : uint8_t { Undo = 0, Redo = 1, Release = 2 };

// The step types. The values are stored in nothing but name the rows of the type table; they
// never change.
enum UndoStepType : int {
    kUndoStepNewCurve = 0,
    kUndoStepNewAnchor = 1,
    kUndoStepCloseCurve = 2,
    kUndoStepEndCurve = 3,
    kUndoStepMoveAnchor = 4,
    kUndoStepMoveControlPoint = 5,
    kUndoStepMoveCurve = 6,
    kUndoStepChangeAnchor = 7,
    kUndoStepMoveAngle = 8,
    kUndoStepAddAnchor = 9,
    kUndoStepDeleteAnchor = 10,
    kUndoStepMoveCurveSegment = 11,
    kUndoStepFreeTransformCurve = 12,
    kUndoStepConnectCurve = 13,
    kUndoStepNewVectorLayer = 14,
    kUndoStepCancelArea = 15,
    kUndoStepNewArea = 16,
    kUndoStepCutVector = 17,
    kUndoStepDeleteVector = 18,
    kUndoStepPasteVector = 19,
    kUndoStepNewNote = 20,
    kUndoStepChangeCurveOpinion = 21,
    kUndoStepFreeTransformNote = 22,
    kUndoStepMoveNote = 23,
    kUndoStepChangeNoteOpinion = 24,
    kUndoStepNewDotIcon = 25,
    kUndoStepMovePoint = 26,
    kUndoStepChangeDotOpinion = 27,
    kUndoStepMoveInfoBox = 28,
    kUndoStepChangeInfoFont = 29,
    kUndoStepChangeInfoFontOwn = 30,
    kUndoStepDeleteVectorLayer = 31,
    kUndoStepChangeNoteFont = 32,
    kUndoStepChangeNoteSize = 33,
    kUndoStepChangeNoteStyle = 34,
    kUndoStepChangeNoteColor = 35,
    kUndoStepNoteAlongPath = 36,
    kUndoStepImportVectorFile = 37,
    kUndoStepSharpen = 38, // 38 to 46: enhancements inside a selection
    kUndoStepHis = 39,
    kUndoStepEdgeEnhance = 40,
    kUndoStepCurveEnhance = 41,
    kUndoStepLineEnhance = 42,
    kUndoStepLogEnhance = 43,
    kUndoStepNegative = 44,
    kUndoStepEqualize = 45,
    kUndoStepAdaptive = 46,
    kUndoStepSharpenWhole = 47, // 47 to 55: the same on the whole image
    kUndoStepHisWhole = 48,
    kUndoStepEdgeEnhanceWhole = 49,
    kUndoStepCurveEnhanceWhole = 50,
    kUndoStepLineEnhanceWhole = 51,
    kUndoStepLogEnhanceWhole = 52,
    kUndoStepNegativeWhole = 53,
    kUndoStepEqualizeWhole = 54,
    kUndoStepAdaptiveWhole = 55,
    kUndoStepFreeTransform = 56,
    kUndoStepRotate = 57,
    kUndoStepCorrect = 58,
    kUndoStepCut = 59,
    kUndoStepPaste = 60,
    kUndoStepMoveLayer = 61,
    kUndoStepDeleteLayer = 62,
    kUndoStepAddControlPoint = 63,
    kUndoStepEditControlPoint = 64,
    kUndoStepGrey = 65,
    kUndoStepTrueColor = 66,
    kUndoStepLoadLayer = 67,
    kUndoStepPen = 68,
    kUndoStepAirBrush = 69,
    kUndoStepBrush = 70,
    kUndoStepRubberStamp = 71,
    kUndoStepRubberStampAligned = 72,
    kUndoStepPatternStamp = 73,
    kUndoStepEraser = 74,
    kUndoStepGradient = 75,
    kUndoStepBucket = 76,
    kUndoStepBlurTool = 77,
    kUndoStepSharpTool = 78,
    kUndoStepBurn = 79,
    kUndoStepDeepen = 80,
    kUndoStepSponge = 81,
    kUndoStepCanvasSize = 82,
};

inline constexpr int kUndoTypeCount = 83; // types 0 to 82
static_assert(kUndoStepCanvasSize == kUndoTypeCount - 1);
inline constexpr bool IsUndoStepType(int type) {
    return type >= 0 && type < kUndoTypeCount;
}

// Handler families of the raster, layer, canvas and control-point steps.
inline constexpr int kUndoFamilyRasterBlocks = kUndoStepSharpen;      // raster edits and paint strokes
inline constexpr int kUndoFamilyRasterLayer = kUndoStepFreeTransform;  // a layer's images replaced
inline constexpr int kUndoFamilyPaste = kUndoStepPaste;                // paste as a new layer
inline constexpr int kUndoFamilyMoveLayer = kUndoStepMoveLayer;        // layer moved
inline constexpr int kUndoFamilyShowHideLayer = kUndoStepDeleteLayer;  // Undo role: show the layer; Redo role: hide it
inline constexpr int kUndoFamilyControlPoint = kUndoStepAddControlPoint;
inline constexpr int kUndoFamilyControlPointEdit = kUndoStepEditControlPoint;
inline constexpr int kUndoFamilyBucket = kUndoStepBucket;
inline constexpr int kUndoFamilyCanvasSize = kUndoStepCanvasSize;

// History name of a type: a UI string id, or the fixed text "HIS".
inline constexpr int kUndoNameFixedHIS = -1;
inline constexpr int kUndoNameNone = -2;

struct UndoHandlerRef {
    int16_t family = -1; // -1: nothing runs
    UndoRole role = UndoRole::Undo;
    bool IsNone() const { return family < 0; }
    friend bool operator==(const UndoHandlerRef&, const UndoHandlerRef&) = default;
};

struct UndoTypeEntry {
    int16_t nameId; // UI string id or kUndoNameFixedHIS
    UndoHandlerRef undo;
    UndoHandlerRef redo;
    UndoHandlerRef release;
};

// The entry of a type, or nullptr for a type outside 0 to 82.
const UndoTypeEntry* UndoTypeInfo(int type);
// The history-name string id of a type (kUndoNameFixedHIS, or kUndoNameNone outside 0 to 82).
int UndoHistoryNameId(int type);
// The history name of a type in the current language.
QString UndoHistoryName(int type, const std::function<QString(int)>& getString);

// What a handler gets: the document whose history runs it (never null when a handler runs; its
// view, when it has one, is CTessaronDoc::ViewLink), the undo file positioned at the start of the
// step's record, and the record's extent.
struct CUndoCall {
    CTessaronDoc* doc = nullptr;
    CUndoFile* file = nullptr;
    CUndoHistory* history = nullptr;
    int type = -1;
    uint32_t recordPos = 0;
    uint32_t recordEnd = 0;
};

class CUndoDispatch {
public:
    using Handler = std::function<void(const CUndoCall&)>;

    // Registers the handler of a slot; false when the family is not a type 0 to 82.
    bool SetHandler(int family, UndoRole role, Handler handler);
    // The three slots of a family at once (an empty release for families without one).
    bool SetFamilyHandlers(int family, Handler undo, Handler redo, Handler release = {});
    bool HasHandler(int family, UndoRole role) const;
    // True when a handler serves the type in the role (a role the type names no slot for has
    // nothing to run and is not servable).
    bool CanRun(int type, UndoRole role) const;
    // True when a step of the type may be recorded: its undo and redo can run, and its release
    // action, when the type names one, too.
    bool CanRecord(int type) const;
    // Runs the handler that serves the type in the given role. Nothing runs (false) for a type
    // outside 0 to 82, a slot without a handler, or a call without a document.
    bool Run(int type, UndoRole role, const CUndoCall& call) const;
    // The slot that serves a type in a role (none for an unknown type).
    static UndoHandlerRef Slot(int type, UndoRole role);

private:
    std::array<std::array<Handler, 3>, kUndoTypeCount> m_handlers;
};
