// Resampling a raster image through an affine transform into a new image (rotation, free
// transform, rectification, canvas resampling).
//
// The output is cut into square tiles. The calling thread reads the source pixels each tile
// needs and writes finished tiles back into the pixel store; worker threads compute tiles in
// between, one row of tiles at a time, so memory stays bounded by a few rows of tiles whatever
// the image size. Every output pixel is computed from its own coordinates alone, so the result
// does not depend on the number of threads or on the tiling.
//
// Sampling: output pixel (x, y) of the new image takes the source position that the inverse
// transform gives for its centre. Bilinear sampling weighs the four nearest source pixel
// centres in fixed point (weights in 1/2048, rounded to nearest); nearest sampling takes the
// pixel under the position. A pixel whose centre falls outside the source image is left 0 and
// kept out of the new image's mask, so only the transformed image shows.
#pragma once

#include <functional>

#include "KAffine.h"

class CRasterImage;

struct ResampleOptions {
    enum Filter { kNearest = 0, kBilinear = 1 };
    Filter filter = kBilinear;
    // Worker threads; 0 chooses from the machine (at most 8).
    int threads = 0;
    // Side of the square output tiles in pixels.
    int tileSize = 256;
    // Called on the calling thread after each row of tiles: rows done, rows in all.
    std::function<void(int done, int total)> progress;
};

// Why a resampling gave no image.
enum class ResampleError { None = 0, NoSource, Singular, TooLarge, OutOfMemory };

// Maps source pixels (relative to the image's own top-left corner, pixel corners at integers)
// through t. The new image is placed on the canvas at the source's corner plus the transformed
// bounds' corner; it carries the source's kind, palette, display tables, name and
// georeferencing record. Null (with *error set) when the transform is singular or not finite,
// the result would be empty or larger than the pixel store allows, or storage ran out.
CRasterImage* ResampleAffine(const CRasterImage& src, const KAffine& t, const ResampleOptions& options = {},
                             ResampleError* error = nullptr);

// The transform that ResampleAffine uses for a rotation by `degrees` (clockwise on screen)
// about the centre of the image rectangle. Multiples of 90 degrees give exact quarter turns.
KAffine RotationAboutCentre(const CRasterImage& src, double degrees);
