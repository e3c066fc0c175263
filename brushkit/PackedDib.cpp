/*
 * Checks and builds packed 24-bit bitmaps and turns them into images. Header fields pass byte by
 * byte through small helpers, so neither the buffer's alignment nor the machine's byte order
 * matters. ParsePackedDib24 supplies the DibInfo that PackedDibToImage relies on without checking
 * it again.
 */
#include "PackedDib.h"

#include <cstring>

namespace brushkit {

namespace {
int32_t ReadI32(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    int32_t r;
    std::memcpy(&r, &v, 4);
    return r;
}
int ReadU16(const uint8_t* p) { return p[0] | (p[1] << 8); }
void WriteI32(uint8_t* p, int32_t v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
} // namespace

bool ParsePackedDib24(const uint8_t* data, size_t bytes, DibInfo* out) {
    if (!data || bytes < kDibHeaderSize) return false;
    if (ReadI32(data) != 40) return false;
    const int32_t w = ReadI32(data + 4);
    const int32_t h = ReadI32(data + 8);
    if (ReadU16(data + 12) != 1 || ReadU16(data + 14) != 24 || ReadI32(data + 16) != 0) return false;
    if (w <= 0 || h <= 0 || w > kMaxDibSide || h > kMaxDibSide) return false;
    // Width 3 gives a stride of 12, so two rows need 40 + 24 = 64 bytes. Dividing the available
    // space below avoids a product that could overflow; a longer buffer is accepted too.
    const size_t stride = DibStride(w);
    // Every row must be present: compare the row count with what the buffer holds.
    if (static_cast<size_t>(h) > (bytes - kDibHeaderSize) / stride) return false;
    if (out) *out = DibInfo{w, h, stride};
    return true;
}

std::vector<uint8_t> MakePackedDib24(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return {};
    std::vector<uint8_t> dib(kDibHeaderSize + DibStride(width) * static_cast<size_t>(height), 0);
    WriteI32(dib.data(), 40);
    WriteI32(dib.data() + 4, width);
    WriteI32(dib.data() + 8, height);
    // Low bytes of two 16-bit fields; their high bytes are already zero.
    dib[12] = 1;
    dib[14] = 24;
    return dib;
}

// The caller owns the result. The length is cleared first, so it is 0 whenever null comes back.
uint8_t* NewPackedDib24(int width, int height, size_t* bytes) {
    if (bytes) *bytes = 0;
    const std::vector<uint8_t> dib = MakePackedDib24(width, height);
    if (dib.empty()) return nullptr;
    auto* out = new uint8_t[dib.size()];
    std::memcpy(out, dib.data(), dib.size());
    if (bytes) *bytes = dib.size();
    return out;
}

QImage PackedDibToImage(const uint8_t* data, const DibInfo& info) {
    QImage img(info.width, info.height, QImage::Format_RGB32);
    if (img.isNull()) return img;
    const uint8_t* bits = data + kDibHeaderSize;
    for (int y = 0; y < info.height; ++y) {
        // Turns the rows over: with height 3, image row 0 reads stored row 2.
        const uint8_t* src = bits + static_cast<size_t>(info.height - 1 - y) * info.stride;
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < info.width; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return img;
}

} // namespace brushkit
