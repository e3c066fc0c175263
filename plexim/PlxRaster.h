// Small fixed-layout records of the raster side of the data model: integer rectangles, the
// canvas head, the georeferencing record and the blocks of a raster image's record.
#pragma once

#include <cstdint>
#include <cstring>

#include "CRect.h"
#include "PlximTypes.h"

// Coordinates that a stored rectangle or point (documents, undo records) may carry: far beyond
// any canvas, yet far from overflowing when rectangles are added, halved or zoomed. Readers
// refuse anything outside.
constexpr int64_t kPlxCoordLimit = int64_t(1) << 30;
constexpr bool PlxCoordOk(int64_t v) { return v >= -kPlxCoordLimit && v <= kPlxCoordLimit; }

// The most layers a document holds: its reader refuses more, so imports and new layers stop
// there and the writer refuses to write more.
constexpr uint32_t kPlxMaxLayers = 65536;

// Older name of the program's rectangle (right and bottom exclusive).
using PlxRect = CRect;

struct PlxPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PlxPoint&, const PlxPoint&) = default;
};

// Georeferencing record of a canvas or raster image: exactly 520 bytes, little-endian.
// Offsets the callers read: 0 projection type (non-zero: georeferenced), 48 pixel width,
// 56 pixel height (positive), 64 upper-left x, 72 upper-left y. The coordinate system for PROJ
// is kept as an EPSG code and a PROJ or "EPSG:n" definition string.
struct GEODataStructure {
    int32_t m_nProjType = 0;      // 0 none, 1 projected (or unknown system), 2 geographic
    int32_t m_nZone = 0;          // UTM zone when known, else 0
    double m_dLeft = 0.0;         // map bounds of the image
    double m_dTop = 0.0;
    double m_dRight = 0.0;
    double m_dBottom = 0.0;
    double m_dRotation = 0.0;     // rotation term of the geotransform (0 for north-up)
    double m_dPixelWidth = 0.0;   // ground units per pixel in x
    double m_dPixelHeight = 0.0;  // ground units per pixel in y, positive
    double m_dULX = 0.0;          // map x of the upper-left corner
    double m_dULY = 0.0;          // map y of the upper-left corner
    int32_t m_nEpsg = 0;          // EPSG code of the coordinate system, 0 when unknown
    int32_t m_nUnits = 0;         // 0 metres, 1 degrees, 2 other
    char m_szCrs[432] = {};       // NUL-terminated PROJ definition ("EPSG:n" or "+proj=...")

    bool IsGeoreferenced() const { return m_nProjType != 0; }
};
static_assert(sizeof(GEODataStructure) == 520);
static_assert(offsetof(GEODataStructure, m_dPixelWidth) == 48);
static_assert(offsetof(GEODataStructure, m_dPixelHeight) == 56);
static_assert(offsetof(GEODataStructure, m_dULX) == 64);
static_assert(offsetof(GEODataStructure, m_dULY) == 72);

// Canvas head (544 bytes). Lengths in hundredths of a millimetre unless stated.
struct QLVFileHead {
    char m_szTag[16] = {};
    int32_t m_nVersion = 0;
    int32_t m_nImageWidth = 0;    // pixels
    int32_t m_nImageHeight = 0;   // pixels
    int32_t m_nResolution = 0;    // pixels per metre
    int32_t m_nCanvasWidth = 0;
    int32_t m_nCanvasHeight = 0;
    int32_t m_nReserved1 = 0;
    int32_t m_nFrameLeft = 0;
    int32_t m_nFrameTop = 0;
    int32_t m_nFrameRight = 0;
    int32_t m_nFrameBottom = 0;
    COLORREF m_crBackground = 0;
    int32_t m_nFrameLineFlag = 0;
    int32_t m_nFrameLineWidth = 0;
    int32_t m_nReserved2 = 0;
    COLORREF m_crFrameLine = 0;
    int32_t m_nGraticuleFlag = 0;
    int32_t m_nGraticuleKind = 0;
    uint8_t m_reserved[332] = {};
    int32_t m_nInfoBoxState = -1; // -1: no info box
    uint8_t m_tail[120] = {};
};
static_assert(sizeof(QLVFileHead) == 544);
static_assert(offsetof(QLVFileHead, m_nInfoBoxState) == 420);

// 32-byte header block of a raster image. Word 0 is 32, the word at 20 the colour kind.
struct CImgHeadBlock {
    int32_t m_nSize = 32;
    int32_t m_nBitsPerPixel = 24;
    double m_dScale = 100.0;
    COLORREF m_crBackground = 0xFFFFFF;
    int32_t m_nColorKind = 2; // 0 grey, 1 false colour (paletted), 2 true colour
    int32_t m_nFlag1 = 1;
    int32_t m_nFlag2 = 1;
};
static_assert(sizeof(CImgHeadBlock) == 32);
static_assert(offsetof(CImgHeadBlock, m_nColorKind) == 20);

// 88-byte description block: name, placement rectangle on the canvas (right and bottom are the
// last column and row, inclusive), mask flag and channel count.
struct CImgDescBlock {
    char16_t m_szName[32] = {};
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = -1;
    int32_t m_nBottom = -1;
    uint8_t m_bMask = 0;
    uint8_t m_pad[3] = {};
    int32_t m_nChannels = 0;
};
static_assert(sizeof(CImgDescBlock) == 88);
static_assert(offsetof(CImgDescBlock, m_nLeft) == 64);
static_assert(offsetof(CImgDescBlock, m_bMask) == 80);
static_assert(offsetof(CImgDescBlock, m_nChannels) == 84);

// 8-byte channel entry: which component the channel carries and its sample depth.
struct CImgChannelEntry {
    int32_t m_nIndex = 0;
    int32_t m_nBits = 8;
};
static_assert(sizeof(CImgChannelEntry) == 8);

// Palette entry of a false-colour image: three 32-bit components.
struct PlxPaletteEntry {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
};
static_assert(sizeof(PlxPaletteEntry) == 12);
