// The cursor a document view shows: the cursor id of the tool settings, read with the active
// layer of the view's document (a vector layer, a false-colour raster) through the view's cursor
// table, as a picture of the program's own.
#pragma once

#include <QCursor>

class CTessaronView;
class CToolSettings;

// The cursor the view shows now for the current tool and cursor id.
QCursor ViewCursorFor(const CTessaronView* view, const CToolSettings& tools);
// Sets that cursor on the view's viewport.
void ApplyViewCursor(CTessaronView* view, const CToolSettings& tools);
