// An undo file in a temporary folder, through which vector steps are written, read back whole
// and applied, as the document's undo history does.
#pragma once

#include "undo/CUndoFile.h"
#include "undo/CUndoStepRecord.h"
#include "undo/CVectorUndo.h"
#include "undo/VectorUndoSteps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct UndoFileRig {
    std::string dir;
    CUndoFile file;

    UndoFileRig() {
        char tmpl[] = "/tmp/tessaron-vecundo-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        dir = p ? p : "";
        EXPECT_TRUE(file.Open(dir + "/v.und", nullptr));
    }
    ~UndoFileRig() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // Writes the bytes at the start of the file and reads them back as a record of `type`,
    // cut to `limit` bytes.
    bool Read(int type, const CUndoStepRecord& r, VectorStep& out, size_t limit) {
        file.SetWritePos(0);
        EXPECT_TRUE(file.Write(r.Data(), uint32_t(r.Size())));
        file.Seek(0);
        file.SetReadLimit(uint32_t(limit));
        CUndoStepReader in(file);
        const bool ok = ReadVectorStep(type, in, out) && in.Remaining() == 0;
        file.ClearReadLimit();
        return ok;
    }
    bool RoundTrip(const VectorStep& s, bool redo, const CVectorUndo::Target& target) {
        CUndoStepRecord r;
        WriteVectorStep(s, r);
        VectorStep back;
        if (!Read(VectorStepType(s), r, back, r.Size())) return false;
        return CVectorUndo::Apply(back, redo, target);
    }
};
