/*
 * Writes each vector step into a fresh undo record and adds it to the current document only if
 * writing succeeded.
 */
#include "document/DocVectorRecorder.h"

#include "document/CTessaronDoc.h"
#include "undo/CUndoStepRecord.h"

bool CDocVectorRecorder::RecordVectorStep(const VectorStep& step) {
    CTessaronDoc* doc = m_doc ? m_doc() : nullptr;
    if (!doc) return false;
    CUndoStepRecord record;
    WriteVectorStep(step, record);
    return record.Ok() && doc->AddUndoStep(VectorStepType(step), record);
}
