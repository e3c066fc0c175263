// The document's undo history with the program's string table and the document host's messages.
#include "document/CTessaronDoc.h"
#include "../TestSeams.h"
#include "FakeDocumentHost.h"
#include "common/StringTable.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(UndoProgramHooks, NamesAndMessagesComeFromTheProgram) {
    ScopedLanguage english(1);
    FakeDocumentHost host;
    TempDir dir;
    host.undoFolder = QString::fromStdString(dir.path);
    CTessaronDoc doc;
    CUndoHistory& h = doc.UndoHistory();
    ASSERT_TRUE(h.OpenUndoFile(QString::fromStdString(dir.path)));
    CUndoStepRecord record;
    record.PutI32(0);
    ASSERT_TRUE(doc.AddUndoStep(39, record));
    ASSERT_TRUE(doc.AddUndoStep(82, record));
    EXPECT_EQ(h.HistoryNames(), (QStringList{"New image", "HIS", "Change canvas size"}));
    // The history panel of the host follows every recorded step.
    EXPECT_EQ(host.historyNames, h.HistoryNames());
    EXPECT_EQ(host.historyPos, 2);
    EXPECT_TRUE(doc.IsModified());

    EXPECT_FALSE(h.ClearHistoryCommand()); // answered Cancel
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].trimmed(), QStringLiteral("Delete history,and cann't undo.continue?"));
    EXPECT_EQ(h.StepCount(), 2);

    host.answers = {IDOK};
    EXPECT_TRUE(h.ClearHistoryCommand());
    EXPECT_EQ(h.StepCount(), 0);
    EXPECT_EQ(host.historyNames, QStringList{"New image"});
}

// An undo the document cannot run leaves the history where it is and tells the user which step.
TEST(UndoProgramHooks, AnUndoThatCannotRunIsReported) {
    ScopedLanguage english(1);
    FakeDocumentHost host;
    TempDir dir;
    CTessaronDoc doc;
    CUndoHistory& h = doc.UndoHistory();
    ASSERT_TRUE(h.OpenUndoFile(QString::fromStdString(dir.path)));
    CUndoStepRecord record;
    record.PutI32(0);
    ASSERT_TRUE(doc.AddUndoStep(kUndoStepHis, record));
    ASSERT_TRUE(h.Dispatch().SetHandler(kUndoFamilyRasterBlocks, UndoRole::Undo, {}));
    doc.OnEditUndo();
    EXPECT_EQ(h.HistoryPos(), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].contains(QStringLiteral("\"HIS\" cannot be undone"))) << host.messages[0].toStdString();
}

} // namespace
