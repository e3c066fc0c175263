// The view-state record: the image manager's file head, the canvas size and frame, and the
// canvas info box when there is one. The canvas-size step stores it before and after the change.
//
// Layout (little-endian 32-bit integers): the 544-byte file head as held in memory; canvas
// height, canvas width, frame left, frame top; a word that is 1 when the info-box part follows
// and 0 when not; then, only when it is 1: the box's width, height, row 1, column 1, column 2,
// three further fields of the box carried unchanged, and five text items, each a 92-byte font
// block, a colour, a length in characters and that many UTF-16 code units.
//
// The info-box part is present exactly when the head's info-box state (the 32-bit field at
// offset 420 of the head) is not -1 and the document has an info box; the explicit word lets
// the reader follow what the writer did in every case.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CUndoStepRecord;
class CUndoStepReader;

struct CUndoViewState {
    static constexpr size_t kHeadSize = 544;
    static constexpr size_t kInfoBoxStateOffset = 420;
    static constexpr size_t kFontSize = 92;
    static constexpr int kItemCount = 5;
    static constexpr uint32_t kMaxItemChars = 65536;

    struct Item {
        std::array<unsigned char, kFontSize> font{};
        uint32_t color = 0;
        std::u16string text;
    };
    struct InfoBox {
        int32_t width = 0, height = 0, row1 = 0, col1 = 0, col2 = 0;
        std::array<int32_t, 3> raw{};
        std::array<Item, kItemCount> items;
    };

    std::array<unsigned char, kHeadSize> head{};
    int32_t canvasHeight = 0;
    int32_t canvasWidth = 0;
    int32_t frameLeft = 0;
    int32_t frameTop = 0;
    bool hasInfoBox = false; // the document has an info box (saving) / the info-box fields were read
    InfoBox infoBox;

    int32_t HeadInfoBoxState() const;
    void SetHeadInfoBoxState(int32_t state);
    // Whether the info-box part is written: the head names an info box and there is one.
    bool InfoBoxPartPresent() const { return hasInfoBox && HeadInfoBoxState() != -1; }
};

// Appends the record to a record being built.
void AppendViewState(CUndoStepRecord& record, const CUndoViewState& state);
// Reads the record; false (and the reader failed) on a damaged or truncated record. The state
// is changed only when the whole record was read.
bool ReadViewState(CUndoStepReader& reader, CUndoViewState& state);
