// One recorded undo step: its type and the position of its record in the document's undo file.
#pragma once

#include <cstdint>

class CUndoStep {
public:
    CUndoStep(int type, uint32_t position) : m_nType(type), m_nPosition(position) {}
    virtual ~CUndoStep() = default;

    int m_nType;          // 0 to 82 (see UndoDispatch.h)
    uint32_t m_nPosition; // byte offset of the step's record in the undo file
    int m_nNameId = -1;   // string id of a history name of the step's own; -1: its type's name
    // End of the record, known once the record is complete (the next history operation after
    // recording seals it). Redo leaves the write position here whatever its handler read.
    uint32_t m_nEnd = 0;
    bool m_bSealed = false;
};
