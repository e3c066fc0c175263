// The selection marks of a view: anchors and shown handles of edited and selected paths, the
// frames and handles of selected texts and point symbols. They are not part of the view's
// cached picture of its layers; the view paints them over it as an overlay, so a change of
// selection repaints the window from the cached picture without rendering any layer.
#pragma once

class CImageManager;
class CTessaronView;
class QPainter;
struct PlxDrawContext;

// Paints the marks of every visible layer, bottom to top, in window coordinates, as the
// layer drawing placed them: at the layer's opacity and clipped to the canvas.
void PaintSelectionMarks(QPainter& p, const CTessaronView& view);
// The context the marks are drawn with: the view's zoom, and the window in image pixels grown
// by the size of a mark.
PlxDrawContext SelectionMarksContext(const CTessaronView& view);

// Paints the selection outlines of the visible image layers (the marquee paths and the live
// region path) with marching ants at the given phase of the view's outline timer; the painter
// is already in zoomed canvas coordinates. They are not part of the layers' picture either, so
// each tick of the timer repaints the window from the cached picture.
void PaintRegionOutlines(QPainter& p, const CImageManager& m, PlxDrawContext dc, int phase);

// Marks the control points of the visible image layers that show them (each with its number);
// the painter is in zoomed canvas coordinates.
void PaintControlPoints(QPainter& p, CImageManager& m, double zoom);
