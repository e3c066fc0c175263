// Records the vector-editing controller's steps in a document's undo history.
#pragma once

#include "undo/VectorUndoSteps.h"

#include <functional>

class CTessaronDoc;

// Records the controller's steps in a document's undo history; the document is asked for at
// each step (none: nothing is recorded).
class CDocVectorRecorder : public IVectorStepRecorder {
public:
    explicit CDocVectorRecorder(std::function<CTessaronDoc*()> doc) : m_doc(std::move(doc)) {}
    bool RecordVectorStep(const VectorStep& step) override;

private:
    std::function<CTessaronDoc*()> m_doc;
};
