// Packed 24-bit bitmaps: a 40-byte header (size 40, width, height > 0 for bottom-up rows,
// 1 plane, 24 bits, uncompressed) followed at once by the rows, bottom row first, each padded to
// a multiple of 4 bytes. Pixel bytes are blue, green, red.
#pragma once

#include "BrushkitTypes.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brushkit {

constexpr size_t kDibHeaderSize = 40;
constexpr int kMaxDibSide = 1 << 20;

// Row length in bytes of a 24-bit row of `width` pixels.
constexpr size_t DibStride(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

struct DibInfo {
    int width = 0;
    int height = 0;
    size_t stride = 0;
};

// Checks that `bytes` bytes at `data` hold a packed 24-bit bottom-up bitmap as above, complete
// with all its rows. Returns false and leaves `out` alone otherwise.
bool ParsePackedDib24(const uint8_t* data, size_t bytes, DibInfo* out);

// A new packed bitmap of width x height with its header filled and its rows zeroed; empty when a
// side is not positive or too large.
std::vector<uint8_t> MakePackedDib24(int width, int height);

// A new packed bitmap as a buffer to hand over to a stroke (allocated with new uint8_t[], rows
// zeroed); null when a side is not positive or too large. `bytes` receives its length.
uint8_t* NewPackedDib24(int width, int height, size_t* bytes);

// The bitmap's pixels as a top-down QImage (Format_RGB32).
QImage PackedDibToImage(const uint8_t* data, const DibInfo& info);

// A buffer handed over by reference: the holder frees it with delete[] as bytes.
struct ByteArrayDeleter {
    void operator()(uint8_t* p) const { delete[] p; }
};
using OwnedBytes = std::unique_ptr<uint8_t[], ByteArrayDeleter>;

// Takes a caller's buffer over: the caller's pointer becomes null. The buffer must have been
// allocated with new uint8_t[] (or new char[]).
inline OwnedBytes TakeBytes(void*& p) {
    OwnedBytes owned(static_cast<uint8_t*>(p));
    p = nullptr;
    return owned;
}

} // namespace brushkit
