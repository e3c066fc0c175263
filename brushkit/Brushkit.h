// Brushkit: the paint and retouch stroke objects. Include this header for every tool class.
#pragma once

#include "BrushkitTypes.h"
#include "PackedDib.h"
#include "PaintShape.h"
#include "VGNAirBrush.h"
#include "VGNLineTools.h"
#include "VGNRetouch.h"
#include "VGNRubStamp.h"
#include "WindowInk.h"
