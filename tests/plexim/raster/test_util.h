// Helpers shared by the raster tests: patterned images and managers built in memory.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

inline uint8_t PatternValue(int x, int y, int c) { return uint8_t((x * 3 + y * 5 + c * 70) & 0xff); }

// A value that differs from its neighbours and repeats along no period of columns or rows (a
// piece of an image put in the wrong place shows).
inline uint8_t ScrambledValue(int x, int y, int c) {
    uint32_t v = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(c) * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 13;
    return uint8_t(v);
}

// An image of the kind filled with PatternValue (channel c of pixel (x, y)).
inline CRasterImage* MakePatternImage(CTmpFile* tmp, int w, int h, int kind) {
    auto* img = new CRasterImage;
    if (!img->Create(tmp, w, h, kind)) {
        delete img;
        return nullptr;
    }
    if (kind == CImage::kFalseColor)
        for (int i = 0; i < 256; ++i) img->m_palette[i] = PlxPaletteEntry{i, 255 - i, (i * 7) & 0xff};
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        std::vector<uint8_t> v(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = PatternValue(x, y, c);
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
    return img;
}

inline std::vector<uint8_t> Channel(CRasterImage* img, int c) {
    std::vector<uint8_t> v(size_t(img->m_nWidth) * size_t(img->m_nHeight));
    img->GetImgData(c)->GetRawRectData(v.data(), PlxRect{0, 0, img->m_nWidth, img->m_nHeight});
    return v;
}

// A document holding one image layer with the image.
inline void OneLayerDocument(CImageManager& m, CRasterImage* img, const QString& name = QStringLiteral("Background")) {
    auto* layer = new CImageLayer;
    layer->m_strName = name;
    layer->AddRasterImage(img);
    m.AddLayer(layer);
    m.m_nActiveLayer = 0;
    m.m_head.m_nImageWidth = img->m_nWidth;
    m.m_head.m_nImageHeight = img->m_nHeight;
    m.SetCanvasSize(img->m_nWidth, img->m_nHeight, 2835);
}

inline CRasterImage* FirstImage(CImageManager& m) {
    auto* l = m.GetLayerCount() > 0 ? dynamic_cast<CImageLayer*>(m.GetLayer(0)) : nullptr;
    return l ? l->GetRasterImage(0) : nullptr;
}
