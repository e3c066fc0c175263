// The .vpf vector file: whole vector layers with the georeferencing record of the canvas they
// were drawn on. Little-endian:
//
//   0    char[16]  "@KOVA_VECTOR_FE" and a NUL
//   16   char[8]   format version "LMRT2.1" and a NUL
//   24   u32       N, the number of layer bodies
//   28   u32       offset of the first layer body (always 1032 when written here)
//   32   480 zero bytes
//   512  520 bytes the canvas's GEODataStructure, byte for byte
//   1032 N layer bodies, one after another (the data model's versioned vector layer body)
//
// Reading checks the header, the version, the projection type, the offset and the count, then
// reads every body before anything is handed back: a file is taken whole or not at all.
#pragma once

#include "PlxRaster.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CVectorLayer;
class QIODevice;

namespace vpf {

inline constexpr char kTag[] = "@KOVA_VECTOR_FE";
inline constexpr char kVersion[] = "LMRT2.1";
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kGeoSize = 520;
inline constexpr uint32_t kBodyOffset = kHeaderSize + kGeoSize; // 1032

// Message ids of the reader.
inline constexpr int kMsgWrongFormat = 369;
inline constexpr int kMsgNewerVersion = 370;
inline constexpr int kMsgProjection = 371;

// Maps layers drawn on the file's canvas onto the document's: x' = x / sx + dx, y' = y / sy + dy.
struct Transform {
    double sx = 1.0, sy = 1.0, dx = 0.0, dy = 0.0;
    bool IsIdentity() const { return sx == 1.0 && sy == 1.0 && dx == 0.0 && dy == 0.0; }
};
// From the pixel sizes and upper-left corners of the two records. A zero or non-finite pixel size
// on either side (a canvas without georeferencing) gives the identity.
Transform ComputeTransform(const GEODataStructure& doc, const GEODataStructure& file);

// The 1032 bytes before the bodies.
std::vector<uint8_t> MakeHeader(uint32_t layerCount, const GEODataStructure& geo);

// Writes the header, the record and one body per layer (removed shapes left out). False when a
// write failed or a layer is beyond what the reader takes (more than kPlxMaxLayers layers, a
// body that would not read back).
bool Write(QIODevice& dev, const std::vector<const CVectorLayer*>& layers, const GEODataStructure& geo);
// The same into a file through the safe save (plx::SafeSave: link target replaced, read-only
// refused, mode and owner kept, file and folder synced). False with the reason in *error; the
// target is then as it was.
bool WriteFile(const QString& path, const std::vector<const CVectorLayer*>& layers, const GEODataStructure& geo,
               QString* error = nullptr);

struct ReadResult {
    bool ok = false;
    // Message to show: 0 none, else a string id (369, 371 refuse the file).
    int messageId = 0;
    // The version field sorts after ours: message 370 is shown and reading goes on.
    bool newerVersion = false;
    // The file passed the header checks but a layer body is not one this program writes (a file
    // of another program, or a damaged one).
    bool unknownBody = false;
    // The layers, mapped onto the document's canvas, go beyond what a document holds (more
    // layers, coordinates beyond the stored limits, infinite boxes): the file is refused.
    bool beyondLimits = false;
    QString version;
    Transform transform;
    // The layers read, already mapped onto the document's canvas; their version text is the
    // file's version field.
    std::vector<std::unique_ptr<CVectorLayer>> layers;
    std::string detail;
};
ReadResult Read(QIODevice& dev, const GEODataStructure& docGeo);

} // namespace vpf
