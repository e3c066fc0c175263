// Brushkit: the paint and retouch stroke objects. Include this header for every tool class.
//
// One object is one stroke of one tool. The paint-stroke driver creates it at the press (the
// gradient at the release, the bucket at the click), feeds it points, lets the layer preview it
// through Draw at the view's zoom, and at the release commits it: OffSetMouseMove(-layer x,
// -layer y), GetBoundingRect() intersected with the raster, then, for every band of that
// rectangle, Draw at zoom 1.0 into a painter on the band image with the view rectangle
// (left, band top, right, band top + band height) in raster pixels, or DrawInto(bandImage,
// CPoint(left, band top), 1.0). Every tool uses this one convention; no tool needs the band's
// position to be prepared differently. The paint bucket writes into the raster's planes through
// SetPaint instead.
//
// Buffers handed over by reference become the stroke's: clip polygons are allocated with
// new CPoint[n], bitmaps with new uint8_t[bytes], and the caller's pointer becomes null. Bitmaps
// come with their length in bytes and are checked against it and against the window they are
// meant for; a bitmap that does not fit is freed and the stroke draws nothing.
#pragma once

#include "BrushkitTypes.h"
#include "PackedDib.h"
#include "PaintShape.h"
#include "VGNAirBrush.h"
#include "VGNGradient.h"
#include "VGNLineTools.h"
#include "VGNPaintBucket.h"
#include "VGNRetouch.h"
#include "VGNRubStamp.h"
#include "WindowInk.h"
