// What the four enhancement dialogs (sharpen, edge enhancement, hue/saturation/lightness, curve
// stretch) hold and do, without their windows: the preview, the parameters and the enhancement
// that OK applies. The dialogs' widgets only show these objects and pass the user's input on.
//
// The preview runs the very job that OK applies, through the same band routines
// (CEnhanceEngine::ApplyToBands), on the image read once at a reduced scale. Bands are shown as
// the canvas shows them: band 0 blue, band 1 green, band 2 red (the data model's order); an image
// of fewer than three bands shows its first band in grey.
#pragma once

#include "EnhanceEngine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CRasterImage;

class CEnhancePreview {
public:
    // Reads the raster fitted into a frame of frameWidth × frameHeight pixels (aspect kept,
    // centred). False, with nothing built, when there is no raster, the frame or the raster is
    // empty, or the memory for the preview is not there.
    bool Build(CRasterImage* raster, int frameWidth, int frameHeight);
    bool IsBuilt() const { return m_width > 0; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int X() const { return m_x; }
    int Y() const { return m_y; }
    // 3 for a raster of three bands or more, 1 otherwise.
    int BandCount() const { return int(m_bands.size()); }
    // The bands the raster has (what OK works on).
    int RasterBands() const { return m_rasterBands; }
    const std::vector<uint8_t>& Band(int i) const { return m_bands[size_t(i)]; }

    // The job applied to the preview: rows top-down, 3 bytes a pixel (red, green, blue, that is
    // bands 2, 1, 0), width × 3 bytes a row. Empty before Build.
    std::vector<uint8_t> Render(const EnhanceJob& job) const;

private:
    int m_width = 0, m_height = 0, m_x = 0, m_y = 0;
    int m_rasterBands = 0;
    std::vector<std::vector<uint8_t>> m_bands;
};

// Sharpen: a strength slider from 100 to 1600; k = position / 100 (single precision).
class CSharpenLogic {
public:
    static constexpr int kMin = 100, kMax = 1600;
    void SetPosition(int pos);
    int Position() const { return m_pos; }
    float Strength() const { return m_k; }
    std::string StrengthText() const; // "%3.2f"
    EnhanceJob Job() const;

private:
    int m_pos = kMin;
    float m_k = 1.0f;
};

// Edge enhancement: one of the five kinds (EdgeKind), Laplace on opening.
class CEdgeEnhanceLogic {
public:
    void SetKind(int kind); // kinds outside 1..5 are ignored
    int Kind() const { return m_kind; }
    EnhanceJob Job() const;

private:
    int m_kind = kEdgeLaplace;
};

// Hue, saturation and lightness changes, clamped to −180..180 and −100..100.
class CHueSaturationLogic {
public:
    void SetHue(int v);
    void SetSaturation(int v);
    void SetLightness(int v);
    int Hue() const { return m_hue; }
    int Saturation() const { return m_sat; }
    int Lightness() const { return m_light; }
    EnhanceJob Job() const;

private:
    int m_hue = 0, m_sat = 0, m_light = 0;
};

// The curve of the curve-stretch dialog: a 256-entry table edited by control points (curve
// mode) or drawn free-hand. Curve coordinates run 0..255 on both axes (x input, y output);
// positions outside are brought to the edge, so the table is never indexed outside 0..255.
class CCurveStretchLogic {
public:
    static constexpr int kMaxPoints = 15;
    struct Point {
        int x, y;
        friend bool operator==(const Point&, const Point&) = default;
    };

    CCurveStretchLogic();

    bool CurveMode() const { return m_curveMode; }
    bool FreehandMode() const { return !m_curveMode; }
    const std::vector<Point>& Points() const { return m_points; }
    int Selected() const { return m_selected; }
    // The table T (input → output, 0..255), recomputed from the points in curve mode.
    const std::array<int32_t, 256>& Table() const { return m_table; }
    // Whether (x, y) lies within 40 grey levels of the curve vertically.
    bool NearCurve(int x, int y) const;

    // Mouse in curve coordinates.
    void Press(int x, int y);
    void Move(int x, int y); // with the button down
    void Release(int x, int y);
    // The press rule of curve mode: move an end point, pick a point, add one or move the
    // nearest interior point when fifteen are there.
    void AddOrPickPoint(int x, int y);

    // The mode buttons. Back in curve mode after drawing, the table becomes nine points.
    void SetCurveMode();
    void SetFreehandMode();

    EnhanceJob Job() const;

    // Lays the curve through the points into the table (also done after every change).
    void BuildTable();

private:
    void Parabola();
    void Spline();
    void Lines(size_t first, size_t last);
    void Drag(int x, int y);
    void JoinFreehand(Point a, Point b);

    bool m_curveMode = true;
    bool m_drawn = false;
    bool m_buttonDown = false;
    bool m_dragAllowed = false;
    bool m_pointDeleted = false;
    Point m_prevFree{0, 0};
    std::vector<Point> m_points;
    int m_selected = -1;
    std::array<int32_t, 256> m_table{};
};
