// The history with the program's string table and message box.
#include "CMessageDlg.h"
#include "CUndoHistoryProgramHooks.h"
#include "StringTable.h"
#include "UndoTestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "app_undo_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(UndoProgramHooks, NamesAndMessagesComeFromTheProgram) {
    App();
    SetLanguage(1);
    std::vector<QString> shown;
    auto old = CMessageDlg::SetAnswerHook([&](const CMessageDlg& dlg) {
        shown.push_back(dlg.Message().trimmed());
        return IDCANCEL;
    });
    TempDir dir;
    CUndoHistory h(UndoHooksForProgram());
    ASSERT_TRUE(h.OpenUndoFile(QString::fromStdString(dir.path)));
    ASSERT_TRUE(h.AddUndoStep(8));
    ASSERT_TRUE(h.AddUndoStep(39));
    ASSERT_TRUE(h.AddUndoStep(82));
    EXPECT_EQ(h.HistoryNames(), (QStringList{"New image", "Move angle ", "HIS", "Change canvas size"}));
    EXPECT_FALSE(h.ClearHistoryCommand()); // answered Cancel
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QStringLiteral("Delete history,and cann't undo.continue?"));
    EXPECT_EQ(h.StepCount(), 3);
    CMessageDlg::SetAnswerHook(old);
}

} // namespace
