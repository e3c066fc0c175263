/*
 * Turns a view state into record fields and back. The record carries no field tags, so
 * AppendViewState and ReadViewState must handle the same fields in the same order, and a change to
 * one needs the matching change in the other. The head's info-box state helps decide whether the
 * writer adds the box; the reader goes by the stored word alone.
 */
#include "undo/CUndoHistoryViewState.h"

#include "undo/CUndoStepRecord.h"

#include <cstring>

// Assembled low byte first, so the machine's byte order and the field's alignment do not matter;
// FF FF FF FF gives -1.
int32_t CUndoViewState::HeadInfoBoxState() const {
    uint32_t v = static_cast<uint32_t>(head[kInfoBoxStateOffset]) |
                 (static_cast<uint32_t>(head[kInfoBoxStateOffset + 1]) << 8) |
                 (static_cast<uint32_t>(head[kInfoBoxStateOffset + 2]) << 16) |
                 (static_cast<uint32_t>(head[kInfoBoxStateOffset + 3]) << 24);
    return static_cast<int32_t>(v);
}

void CUndoViewState::SetHeadInfoBoxState(int32_t state) {
    uint32_t v = static_cast<uint32_t>(state);
    for (int i = 0; i < 4; ++i)
        head[kInfoBoxStateOffset + i] = static_cast<unsigned char>(v >> (8 * i));
}

void AppendViewState(CUndoStepRecord& r, const CUndoViewState& s) {
    r.PutBytes(s.head.data(), s.head.size());
    r.PutI32(s.canvasHeight);
    r.PutI32(s.canvasWidth);
    r.PutI32(s.frameLeft);
    r.PutI32(s.frameTop);
    // With a head state of -1 the word is 0 even if hasInfoBox is set, so such a state reads back
    // with hasInfoBox false.
    const bool box = s.InfoBoxPartPresent();
    r.PutU32(box ? 1u : 0u);
    if (!box)
        return;
    const CUndoViewState::InfoBox& b = s.infoBox;
    r.PutI32(b.width);
    r.PutI32(b.height);
    r.PutI32(b.row1);
    r.PutI32(b.col1);
    r.PutI32(b.col2);
    for (int32_t v : b.raw)
        r.PutI32(v);
    for (const CUndoViewState::Item& item : b.items) {
        r.PutBytes(item.font.data(), item.font.size());
        r.PutU32(item.color);
        r.PutText16(item.text);
    }
}

bool ReadViewState(CUndoStepReader& rd, CUndoViewState& out) {
    CUndoViewState s;
    uint32_t present = 0;
    if (!rd.Bytes(s.head.data(), s.head.size()) || !rd.I32(s.canvasHeight) || !rd.I32(s.canvasWidth) ||
        !rd.I32(s.frameLeft) || !rd.I32(s.frameTop) || !rd.U32(present))
        return false;
    if (present > 1)
        return false;
    s.hasInfoBox = present == 1;
    if (s.hasInfoBox) {
        CUndoViewState::InfoBox& b = s.infoBox;
        if (!rd.I32(b.width) || !rd.I32(b.height) || !rd.I32(b.row1) || !rd.I32(b.col1) || !rd.I32(b.col2))
            return false;
        for (int32_t& v : b.raw)
            if (!rd.I32(v))
                return false;
        for (CUndoViewState::Item& item : b.items) {
            if (!rd.Bytes(item.font.data(), item.font.size()) || !rd.U32(item.color) ||
                !rd.Text16(item.text, CUndoViewState::kMaxItemChars))
                return false;
        }
    }
    // Replaces the whole state: after a 0 word, any earlier info box in out gives way to the
    // defaults of s.
    out = std::move(s);
    return true;
}
