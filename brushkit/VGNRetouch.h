// The retouch brushes: blur and sharpen (CVGNBlurSharpen), dodge, burn and sponge
// (CVGNLightnessHue). At the press the stroke fixes a window around the press point (at most
// `range` on each side, inside the image and the clip polygon's extremes); the caller hands over
// the window's pixels, which the stroke transforms once, and the stroke then reveals the
// transformed window along the mouse path under a round pen of the brush width.
#pragma once

#include "PaintShape.h"
#include "WindowInk.h"

#include <vector>

// What the five brushes share: the window, the points and the drawing.
class CRetouchBrush : public CPaintShape {
public:
    ~CRetouchBrush() override;

    brushkit::CPoint GetDibCoord() const { return m_ptOrigin; }
    int GetDibWidth() const { return m_nDibWidth; }
    int GetDibHeight() const { return m_nDibHeight; }

    // Takes over the window's pixels (a packed 24-bit bitmap of `bytes` bytes allocated with
    // new uint8_t[]; the caller's pointer becomes null) and transforms them once, in place. A
    // bitmap that is incomplete or whose size is not the window's is freed untouched and the
    // stroke draws nothing. Returns whether it was kept.
    bool SetDIBBits(void*& image, size_t bytes);

    // Grows the bounds by the point's box of the width, held inside the window, and appends the
    // point relative to the window origin.
    void AddPoint(brushkit::CPoint point);

    std::vector<uint8_t> GetRectDIB(const brushkit::CRect& rect) const { return m_ink.GetRectDIB(rect); }
    brushkit::CRect GetBoundingRect() override;
    void Draw(QPainter* pDC, const brushkit::CRect* pView, double zoom) override;

    bool HasWindowImage() const { return m_ink.HasInk(); }
    int GetRange() const { return m_nRange; }
    int GetWidth() const { return m_nWidth; }
    const std::vector<brushkit::CPoint>& Points() const { return m_points; }

protected:
    CRetouchBrush(int width, int imageWidth, int imageHeight, brushkit::CPoint first, brushkit::CPoint*& clip, int count,
                  int range);
    // Transforms the window's pixel rows (bottom row first) in place.
    virtual void Transform(uint8_t* bits, int width, int height, size_t stride) = 0;

private:
    int m_nRange;
    int m_nWidth;
    brushkit::CRect m_rcBounds;
    bool m_bHasBounds = false;
    brushkit::CWindowInk m_ink;
    int m_nDibWidth = 0;
    int m_nDibHeight = 0;
    brushkit::CPoint m_ptOrigin;
    std::vector<brushkit::CPoint> m_points;
};

class CVGNBlurSharpen : public CRetouchBrush {
public:
    // Kind 9 (sharpen) when `sharpen` is not 0, else 8 (blur).
    CVGNBlurSharpen(int sharpen, int width, int imageWidth, int imageHeight, brushkit::CPoint first,
                    brushkit::CPoint*& clip, int count, int range);
    ~CVGNBlurSharpen() override;

    // In place, rows in memory order from the first (bottom) row, left to right: each byte of the
    // pixels at rows and columns 2 .. n - 3 becomes the sum of that byte over its 5 x 5
    // neighbourhood divided by 25; pixels already processed enter with their new values.
    static void BlurBitmap(uint8_t* bits, int width, int height, size_t stride);
    // In place, rows and columns 1 .. n - 3: each byte becomes
    // (9 x centre - above - below - left - right) / 5, truncated toward zero and limited to 0..255.
    static void SharpenBitmap(uint8_t* bits, int width, int height, size_t stride);

protected:
    void Transform(uint8_t* bits, int width, int height, size_t stride) override;
};

class CVGNLightnessHue : public CRetouchBrush {
public:
    // Kind 11 (dodge) for mode 0, 12 (burn) for mode 1, 13 (sponge) for any other mode; the
    // sponge lessens the saturation when spongeMode is 1 and raises it otherwise.
    CVGNLightnessHue(int mode, int width, int imageWidth, int imageHeight, brushkit::CPoint first,
                     brushkit::CPoint*& clip, int count, int range, int spongeMode);
    ~CVGNLightnessHue() override;

    // One pixel: the bytes a, b, c (blue, green, red of a bitmap) go to lightness, saturation and
    // hue with a in red's place, are changed by the brush's kind and come back in place.
    void DodgeBurnHue(uint8_t& a, uint8_t& b, uint8_t& c) const;
    static int Value(double m1, double m2, double h);

protected:
    void Transform(uint8_t* bits, int width, int height, size_t stride) override;

private:
    int m_nSpongeMode;
};
