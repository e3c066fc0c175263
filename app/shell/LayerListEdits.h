// Edits the layer page makes to the layers of the active document besides showing, locking and
// activating them: renaming a layer and moving it up or down in the layer order.
#pragma once

#include <QString>

class CTessaronView;

namespace layeredits {

// The longest layer name accepted.
inline constexpr int kMaxNameLength = 64;

enum class Result { Done, Unchanged, Refused };

// Gives the layer (index in the document's layer list) a new name, blanks at both ends removed.
// An empty name is refused with a message; the same name changes nothing. A change marks the
// document modified.
Result RenameLayer(CTessaronView* view, int layerIndex, const QString& name);

// Whether the layer can move one place up (+1) or down (-1) among the live layers: the
// background stays at the bottom and nothing moves below it.
bool CanMoveLayer(const CTessaronView* view, int layerIndex, int direction);

// Swaps the layer with the next live layer above (+1) or below (-1). The recorded steps name
// layers by their place in the list, so the history is cleared first, after the user agreed;
// the layer stays active if it was, the view is redrawn and the document marked modified.
Result MoveLayer(CTessaronView* view, int layerIndex, int direction);

} // namespace layeredits
