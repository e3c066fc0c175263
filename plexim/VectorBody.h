// The layer body of a vector layer: our own versioned, little-endian format, used by the .vpf
// file and the .qdx file. One body:
//
//   u32 magic "PLXV", u16 version, u16 reserved (0), u32 length of the rest of the body
//   name (u32 count + UTF-16 units), i32 opacity 0..255, u8 visible
//   u32 shape count, then per shape: u8 kind (0 path, 1 text, 2 point symbol),
//   u8 flags (1 removed, 2 selected), u32 payload length, payload (kind-specific)
//
// Payloads carry every attribute of their shape. A reader takes the bytes of a payload it does
// not fully understand as belonging to a later version and skips them. Every size and count is
// checked against what remains before anything is allocated; a bad body adds nothing.
#pragma once

#include "CShapeList.h"

#include <cstdint>
#include <string>
#include <vector>

class QIODevice;
class PlxByteReader;
class PlxByteWriter;

struct VectorBodyInfo {
    std::u16string name;
    int32_t opacity = 255;
    bool visible = true;
};

namespace PlxVectorBody {

constexpr uint32_t kMagic = 0x56584C50; // "PLXV"
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 12;
constexpr uint32_t kMaxName = 4096;

// Appends one body. Removed shapes (and removed anchors) are left out unless keepRemoved.
void Write(const CShapeList& shapes, const VectorBodyInfo& info, PlxByteWriter& w, bool keepRemoved = false);

// A body of the selected live shapes only (the vector clipboard); what a paste reads back
// with Read arrives selected.
void WriteSelected(const CShapeList& shapes, const VectorBodyInfo& info, PlxByteWriter& w);

// Reads one body from the reader's position. On success the shapes are appended to `out` in
// their stored order, `info` is filled and the reader stands after the body. On failure nothing
// is added, `info` is unchanged and `error` (when given) says why.
bool Read(PlxByteReader& r, CShapeList& out, VectorBodyInfo& info, std::string* error = nullptr);

// The largest body a document stores.
constexpr uint64_t kMaxBodySize = uint64_t(1) << 31;

// True when the bytes are exactly one body that Read takes (coordinates within the stored
// limits, every count and size within bounds): a writer writes no body that fails this, an
// import takes no layer that fails it. Otherwise false with the reason in `error`.
bool ReadsBack(const std::vector<uint8_t>& body, std::string* error = nullptr);
// The same for the body of these shapes.
bool ReadsBack(const CShapeList& shapes, const VectorBodyInfo& info, std::string* error = nullptr);

// The same on a device (an open file): reads exactly one body. The declared length is checked
// against what the device still holds before it is read.
bool WriteTo(QIODevice& dev, const CShapeList& shapes, const VectorBodyInfo& info, bool keepRemoved = false);
bool ReadFrom(QIODevice& dev, CShapeList& out, VectorBodyInfo& info, std::string* error = nullptr);

// Connects the layers' shape-drawing hook to the vector model. Call once at start-up.
void InstallLayerHooks();

} // namespace PlxVectorBody
