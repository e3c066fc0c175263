// Undo, redo and release of a new vector layer (step 14): the record is the layer's id, the
// active index before and the active index after. Undo takes the layer out of sight (removed
// flag) and restores the active index; redo brings it back; releasing an undone step takes
// the layer out of the document.
#pragma once

class CUndoDispatch;

inline constexpr int kUndoNewVectorLayer = 14;

// Puts the step's handlers into a document's dispatch table unless others are there already.
void RegisterNewLayerUndo(CUndoDispatch& dispatch);
