// The message box: blank padding, the test seam, and the real dialog's answers offscreen.
#include "../TestSeams.h"
#include "CMessageDlg.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The application is created on the first call and every later call returns the same object. Qt
// needs a QApplication before any widget exists, so each test, and RunWith, calls this before
// constructing a CMessageDlg.
QApplication& App() {
    // QApplication keeps references to argc and argv for its whole life, so all three are static
    // rather than locals of the first call.
    static int argc = 1;
    static char name[] = "test_message_dlg";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run and never destroyed: tearing Qt down in static destructors crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(MessageDlg, PadsToNextMultipleOf25) {
    App();
    struct Case {
        int length;
        int padded;
    };
    // The padded length is (length / 25 + 1) * 25, so an exact multiple still gains a full 25
    // blanks: 24 becomes 25, but 25 becomes 50 and the empty text becomes 25.
    const Case cases[] = {{0, 25},  {1, 25},  {24, 25},    {25, 50},
                          {26, 50}, {50, 75}, {999, 1000}, {5000, 5025}};
    for (const Case& c : cases) {
        const QString msg(c.length, QLatin1Char('x'));
        CMessageDlg dlg;
        dlg.SetText("cap", msg, "OK");
        EXPECT_EQ(dlg.Message().size(), c.padded) << c.length;
        EXPECT_TRUE(dlg.Message().startsWith(msg));
        EXPECT_EQ(dlg.Message().mid(c.length).count(QLatin1Char(' ')), c.padded - c.length);
    }
}

TEST(MessageDlg, HookAnswersWithoutShowingAndSeesTexts) {
    App();
    ScopedLanguage english(1);
    QString seenCaption, seenMessage, seenOk;
    // Holds the hook that was installed before the test, so the plain SetAnswerHook calls further
    // down are undone as well. Declared after the strings it captures by reference, it is
    // destroyed before them.
    ScopedSeam<CMessageDlg::AnswerHook> hook(&CMessageDlg::SetAnswerHook, [&](const CMessageDlg& d) {
        seenCaption = d.Caption();
        seenMessage = d.Message();
        seenOk = d.OkText();
        return IDCANCEL;
    });
    EXPECT_EQ(ShowMessage("Open file error"), IDCANCEL);
    EXPECT_EQ(seenCaption, "LumeRit");
    // 15 characters plus 10 blanks make 25.
    EXPECT_EQ(seenMessage, "Open file error" + QString(10, ' '));
    EXPECT_EQ(seenOk, "OK");
    CMessageDlg::SetAnswerHook([](const CMessageDlg&) { return 77; });
    EXPECT_EQ(ShowMessage("x"), IDCANCEL) << "anything but OK counts as Cancel";
    CMessageDlg::SetAnswerHook([](const CMessageDlg&) { return IDOK; });
    EXPECT_EQ(ShowMessage("x"), IDOK);
}

// Runs the real dialog and acts on it once it is shown.
int RunWith(std::function<void(CMessageDlg*)> act, unsigned int language = 1) {
    App();
    // Set before SetText, because GetQString(0) reads the caption in the current language, and
    // kept until DoModal has returned.
    ScopedLanguage scoped(language);
    CMessageDlg dlg;
    dlg.SetText(GetQString(0), "Question?", "Yes&OK");
    // A zero timer fires only once an event loop runs, here the one DoModal starts, so act meets
    // the open dialog. It has to end the dialog, since DoModal blocks until then.
    QTimer::singleShot(0, [&] { act(&dlg); });
    return dlg.DoModal();
}

// Compares the whole text, including a mnemonic's ampersand, and returns null when no button
// matches.
QPushButton* Button(CMessageDlg* dlg, const QString& text) {
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(MessageDlg, RealDialogAnswers) {
    EXPECT_EQ(RunWith([](CMessageDlg* d) {
                  EXPECT_EQ(d->windowTitle(), "LumeRit");
                  auto* edit = d->findChild<QTextEdit*>();
                  ASSERT_NE(edit, nullptr);
                  EXPECT_TRUE(edit->isReadOnly());
                  EXPECT_EQ(edit->toPlainText(), "Question?" + QString(16, ' '));
                  QPushButton* ok = Button(d, "Yes&OK");
                  ASSERT_NE(ok, nullptr);
                  ok->click();
              }),
              IDOK);
    EXPECT_EQ(RunWith([](CMessageDlg* d) {
                  QPushButton* cancel = Button(d, "Cancel");
                  ASSERT_NE(cancel, nullptr);
                  cancel->click();
              }),
              IDCANCEL);
    // Escape and closing the window answer like the Cancel button, without a click.
    EXPECT_EQ(RunWith([](CMessageDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }), IDCANCEL);
    EXPECT_EQ(RunWith([](CMessageDlg* d) { d->close(); }), IDCANCEL);
    // The Cancel button follows the language of the tables.
    EXPECT_EQ(RunWith(
                  [](CMessageDlg* d) {
                      QPushButton* cancel = Button(d, QString::fromUtf16(u"取消"));
                      ASSERT_NE(cancel, nullptr);
                      cancel->click();
                  },
                  0),
              IDCANCEL);
}

} // namespace
