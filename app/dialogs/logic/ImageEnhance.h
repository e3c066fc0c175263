// CImageEnhance: the 8-bit band routines behind the image-enhancement commands.
//
// A band buffer is width × height bytes, one byte per pixel, rows top-down, each row exactly
// width bytes. The point routines change the buffer in place; the 3×3 filters write a filtered
// copy of the source into a distinct destination. Every routine that changes pixels has a twin
// named ...InRegion that changes only the pixels inside a selection region: buffer pixel (x, y)
// is inside when region.Contains(offset.x + x, offset.y + y), offset being the raster
// coordinates of the buffer's top-left pixel (the strip's top-left corner when the caller works
// strip by strip). The twins walk the region's spans instead of testing every pixel.
//
// Progress: the callback, when set, is called once after every row (the filters: after every
// inner row), region or not; the program connects it to its progress bar. Pass nullptr for none.
//
// Bad input changes nothing: a null buffer, histogram, table, region or offset, a width or
// height below 1 (the point routines still report every row when only the width is below 1,
// as a row without pixels), overlapping source and destination of a filter, a sharpen strength
// k for which 9k − 1 is not a finite number.
#pragma once

#include "PixelRegion.h"

#include <cstdint>
#include <functional>

class CImageEnhance {
public:
    using RowProgress = std::function<void()>;

    CImageEnhance() = default;
    virtual ~CImageEnhance();

    // --- point routines -----------------------------------------------------------------------
    // v ← 255 − v.
    static void Invert(uint8_t* buffer, int width, int height, const RowProgress& progress);
    static void InvertInRegion(uint8_t* buffer, int width, int height, const RowProgress& progress,
                               const CPixelRegion* region, const PixelPoint* offset);

    // Lowest and highest occupied bin of a histogram of 256 counts. Every bin, 0 to 255 included,
    // is examined; an empty histogram gives high 0 and low 255.
    static void GetHistogramRange(const uint32_t* histogram, int* high, int* low);

    // Bounds that clip a percentage of the pixels at each end. low ← the last bin whose cumulative
    // percentage trunc(sum × 100 / total) is below lowPercent (0 when none), high ← the first bin
    // whose cumulative percentage exceeds highPercent (255 when none). A total below 1 gives
    // low 0 and high 255.
    static void GetClipRange(const uint32_t* histogram, int* high, int* low, int lowPercent, int highPercent,
                             int total);

    // Logarithmic stretch: l = max(low, 1); v < l → 0, else trunc((ln v − ln l) × 255 / (ln high − ln l)),
    // at most 255. When high is not above l the buffer is left unchanged.
    static void LogTransform(uint8_t* buffer, int width, int height, int high, int low, const RowProgress& progress);
    static void LogTransformInRegion(uint8_t* buffer, int width, int height, int high, int low,
                                     const CPixelRegion* region, const PixelPoint* offset,
                                     const RowProgress& progress);

    // Linear stretch: v < low → 0; low ≤ v ≤ high → (v − low) × 255 / (high − low) (integer division);
    // v > high → 255. When high equals low the buffer is left unchanged.
    static void LinearStretch(uint8_t* buffer, int width, int height, int high, int low, const RowProgress& progress);
    static void LinearStretchInRegion(uint8_t* buffer, int width, int height, int high, int low,
                                      const CPixelRegion* region, const PixelPoint* offset,
                                      const RowProgress& progress);

    // Histogram equalisation. The histogram (256 counts of the whole band or region) is turned into
    // the mapping table in place: cumulative sums, then min(255, trunc(cum[i] × 255 / total + 0.5)).
    // A histogram with no count leaves the buffer unchanged. Callers equalising strip by strip hand
    // each call a fresh copy of the histogram.
    static void Equalize(uint8_t* buffer, uint32_t* histogram, int width, int height, const RowProgress& progress);
    static void EqualizeInRegion(uint8_t* buffer, uint32_t* histogram, int width, int height,
                                 const CPixelRegion* region, const PixelPoint* offset,
                                 const RowProgress& progress);
    // The same, with the region's pixel count, which the mapping does not need.
    static void EqualizeInRegion(uint8_t* buffer, uint32_t* histogram, int width, int height, uint32_t pixelCount,
                                 const CPixelRegion* region, const PixelPoint* offset,
                                 const RowProgress& progress);

    // Lightening by k per cent (−100..100): k ≥ 0 moves toward white, k < 0 toward black.
    static void Lighten(uint8_t* buffer, int width, int height, int k, const RowProgress& progress);
    static void LightenInRegion(uint8_t* buffer, int width, int height, int k, const CPixelRegion* region,
                                const PixelPoint* offset, const RowProgress& progress);

    // v ← low byte of table[v] (256 signed entries).
    static void ApplyLut(uint8_t* buffer, int width, int height, const int32_t* table, const RowProgress& progress);
    static void ApplyLutInRegion(uint8_t* buffer, int width, int height, const int32_t* table,
                                 const CPixelRegion* region, const PixelPoint* offset,
                                 const RowProgress& progress);

    // --- hue, lightness and saturation of three bands ------------------------------------------
    // Band 0 is red, band 1 green, band 2 blue; the three may be one and the same buffer (the
    // pixel then ends with the blue result). Each pixel goes to HLS, lightness moves by kL per cent
    // (toward white or black), saturation by kS per cent, the hue turns by hueChange degrees
    // (grey pixels, hue −1, keep it), and the pixel goes back. Changes outside −180..180 and
    // −100..100 are clamped.
    static void AdjustHls(uint8_t* band0, uint8_t* band1, uint8_t* band2, int width, int height, int hueChange,
                          int lightnessChange, int saturationChange, const RowProgress& progress);
    static void AdjustHlsInRegion(uint8_t* band0, uint8_t* band1, uint8_t* band2, int width, int height,
                                  int hueChange, int lightnessChange, int saturationChange,
                                  const CPixelRegion* region, const PixelPoint* offset, const RowProgress& progress);
    // The conversions: H in degrees (0 ≤ H < 360, −1 for a grey), L and S in 0..1.
    static void RgbToHls(uint8_t r, uint8_t g, uint8_t b, double* h, double* l, double* s);
    static void HlsToRgb(double h, double l, double s, uint8_t* r, uint8_t* g, uint8_t* b);
    static double HlsValue(double a, double b, double hue);

    // --- 3×3 neighbourhood filters --------------------------------------------------------------
    // The source is copied into the destination; then the inner pixels (1 ≤ x ≤ width − 2,
    // 1 ≤ y ≤ height − 2) are computed from the source. The border keeps the source values.
    //
    // Sharpen: (C × (9k − 1) − NW − N − NE − W − E − SW − S − SE) × 0.1111111111111111 in double
    // precision, clamped to 0..255 and truncated.
    static void Sharpen(uint8_t* dest, const uint8_t* source, int width, int height, double k,
                        const RowProgress& progress);
    static void SharpenInRegion(uint8_t* dest, const uint8_t* source, int width, int height, double k,
                                const CPixelRegion* region, const PixelPoint* offset, const RowProgress& progress);

    // Edge enhancements: the kernel sum (integers) clamped to 0..255. Kernels, rows top-down:
    //   Laplace  0 −1  0 / −1 5 −1 /  0 −1  0
    //   Prewitt  2  1  0 /  1 1 −1 /  0 −1 −2
    //   Sobel    2  2  0 /  2 1 −2 /  0 −2 −2
    //   Roberts  0  0  0 /  0 2  1 /  0 −1 −1
    // Kirsch: the largest of the eight compass sums (centre 15, three adjacent outer pixels 5, the
    // other five −3; 0 when all are negative) divided by 15, at most 255.
    static void Laplace(uint8_t* dest, const uint8_t* source, int width, int height, const RowProgress& progress);
    static void Kirsch(uint8_t* dest, const uint8_t* source, int width, int height, const RowProgress& progress);
    static void Prewitt(uint8_t* dest, const uint8_t* source, int width, int height, const RowProgress& progress);
    static void Sobel(uint8_t* dest, const uint8_t* source, int width, int height, const RowProgress& progress);
    static void Roberts(uint8_t* dest, const uint8_t* source, int width, int height, const RowProgress& progress);
    static void LaplaceInRegion(uint8_t* dest, const uint8_t* source, int width, int height,
                                const CPixelRegion* region, const PixelPoint* offset, const RowProgress& progress);
    static void KirschInRegion(uint8_t* dest, const uint8_t* source, int width, int height,
                               const CPixelRegion* region, const PixelPoint* offset, const RowProgress& progress);
    static void PrewittInRegion(uint8_t* dest, const uint8_t* source, int width, int height,
                                const CPixelRegion* region, const PixelPoint* offset, const RowProgress& progress);
    static void SobelInRegion(uint8_t* dest, const uint8_t* source, int width, int height,
                              const CPixelRegion* region, const PixelPoint* offset, const RowProgress& progress);
    static void RobertsInRegion(uint8_t* dest, const uint8_t* source, int width, int height,
                                const CPixelRegion* region, const PixelPoint* offset, const RowProgress& progress);
};
