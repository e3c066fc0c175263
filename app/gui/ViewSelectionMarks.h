// The selection marks of a view: anchors and shown handles of edited and selected paths, the
// frames and handles of selected texts and point symbols. They are not part of the view's
// cached picture of its layers; the view paints them over it as an overlay, so a change of
// selection repaints the window from the cached picture without rendering any layer.
#pragma once

class CTessaronView;
class QPainter;

// Paints the marks of every visible layer, bottom to top, in window coordinates, as the
// layer drawing placed them: at the layer's opacity and clipped to the canvas.
void PaintSelectionMarks(QPainter& p, const CTessaronView& view);
