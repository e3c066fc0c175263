// The cursor a document view shows: the cursor id of the tool settings, read with the active
// layer of the view's document (a vector layer, a false-colour raster) through the view's cursor
// table, as a picture of the program's own.
#pragma once

#include <QCursor>

class CTessaronView;
class CToolSettings;

// The cursor the view shows now for the current tool and cursor id (while a transform or crop
// box waits, the box's cursor under the mouse).
QCursor ViewCursorFor(const CTessaronView* view, const CToolSettings& tools);
// Makes ViewCursorFor the cursor of every view (the views ask it after each mouse event and
// each change of tool or cursor id); an empty function removes it.
void InstallViewCursors(bool install);
