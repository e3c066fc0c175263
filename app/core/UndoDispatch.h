// The vocabulary of undo step types (0 to 82): each type's history name and the undo, redo and
// release handlers that serve it, and the table through which the document dispatches on type.
//
// Handlers are registered per handler slot. A slot is named by the family's first type and a
// role; types that share handlers name the same slot (7 and 8 share 7's pair, the raster edits
// all use 38's, ...), and some types use a pair the other way round (19 undoes with 17's redo;
// 67 hides with the handler that 62 redoes with). A slot without a handler does nothing, so
// the editing features fill the table in as they are built.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QString>

class CTessaronView;
class CTessaronDoc;
class CUndoFile;
class CUndoHistory;

enum class UndoRole : uint8_t { Undo = 0, Redo = 1, Release = 2 };

inline constexpr int kUndoTypeCount = 83; // types 0 to 82
inline constexpr bool IsUndoStepType(int type) {
    return type >= 0 && type < kUndoTypeCount;
}

// Handler families of the raster, layer, canvas and control-point steps.
inline constexpr int kUndoFamilyRasterBlocks = 38;  // raster edits and paint strokes
inline constexpr int kUndoFamilyRasterLayer = 56;   // a layer's images replaced
inline constexpr int kUndoFamilyPaste = 60;         // paste as a new layer
inline constexpr int kUndoFamilyMoveLayer = 61;     // layer moved
inline constexpr int kUndoFamilyShowHideLayer = 62; // Undo role: show the layer; Redo role: hide it
inline constexpr int kUndoFamilyControlPoint = 63;
inline constexpr int kUndoFamilyControlPointEdit = 64;
inline constexpr int kUndoFamilyBucket = 76;
inline constexpr int kUndoFamilyCanvasSize = 82;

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

// What a handler gets: the active view and the document (never NULL when a handler runs),
// the undo file positioned at the start of the step's record, and the record's extent.
struct CUndoCall {
    CTessaronView* view = nullptr;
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
    bool HasHandler(int family, UndoRole role) const;
    // Runs the handler that serves the type in the given role. Nothing runs (false) for a type
    // outside 0 to 82, a slot without a handler, or a call without view or document.
    bool Run(int type, UndoRole role, const CUndoCall& call) const;
    // The slot that serves a type in a role (none for an unknown type).
    static UndoHandlerRef Slot(int type, UndoRole role);

private:
    std::array<std::array<Handler, 3>, kUndoTypeCount> m_handlers;
};
