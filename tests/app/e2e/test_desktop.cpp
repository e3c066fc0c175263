// The program in its desktop: SIGTERM and SIGINT end the run without questions and with the undo
// file gone; new document windows open clear of the floating tool box; the text tool shows when
// its length limit stops typing; Image information names the file's coordinate system and Save As
// proposes the whole base name; the help page tells where the symbol libraries are set.
#include "MainWindowDriver.h"

#include "CDocManager.h"
#include "CChildFrame.h"
#include "CTessaronView.h"
#include "CTextEdit.h"
#include "CViewVectorTool.h"
#include "TerminationSignals.h"
#include "common/AppEnvironment.h"
#include "VectorFileDialogs.h"
#include "document/CTessaronDoc.h"
#include "input/CommandIds.h"
#include "vectortool/CVectorTool.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using e2e::MainWindowDriver;

namespace {

class Desktop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.Start()); }
    MainWindowDriver ui;
};

// A modified document is open and its undo file on disk; the signal ends the event loop within
// a few seconds and nothing asks about saving; the normal exit then removes the undo file.
TEST_F(Desktop, TerminationSignalsEndTheRunWithoutAskingAndRemoveTheUndoFile) {
    ASSERT_TRUE(termination::InstallHandlers(qApp));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        if (!ui.Frame())
            ASSERT_TRUE(ui.Start());
        CTessaronDoc* doc = ui.NewDocument(120, 80, true);
        ASSERT_NE(doc, nullptr);
        QImage pic(20, 10, QImage::Format_RGB32);
        pic.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(pic);
        ASSERT_TRUE(ui.Run(cmd::EditPaste));
        ASSERT_TRUE(doc->IsModified());
        const QString undoFile = doc->UndoHistory().UndoFilePath();
        ASSERT_FALSE(undoFile.isEmpty());
        ASSERT_TRUE(QFileInfo::exists(undoFile));

        int asked = 0;
        auto oldQuestion = CTessaronDoc::SetCloseQuestion([&asked](const CTessaronDoc&) {
            ++asked;
            return CTessaronDoc::CloseAnswer::Cancel;
        });
        QTimer::singleShot(50, [sig] { ::raise(sig); });
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(5000);
        const int rc = QApplication::exec();
        watchdog.stop();
        CTessaronDoc::SetCloseQuestion(std::move(oldQuestion));
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(termination::Requested());
        ui.Stop(); // the program's own exit after its loop
        EXPECT_FALSE(QFileInfo::exists(undoFile));
    }
}

} // namespace

namespace {

// A fixture file; the test skips when the shared fixtures are absent.
QString Fixture(const QString& name) {
    return QDir(qEnvironmentVariable("TESSARON_FIXTURES_DIR", TESSARON_FIXTURES_DIR)).filePath(name);
}
#define REQUIRE_FIXTURE(path) \
    if (!QFileInfo::exists(path)) GTEST_SKIP() << "fixture absent: " << (path).toStdString()

// Image information on a WGS 84 / UTM GeoTIFF opened through File > Open: the names of its
// coordinate system, not the name of a coordinate operation and empty fields.
TEST_F(Desktop, ImageInformationNamesTheFilesCoordinateSystem) {
    const QString file = Fixture("raster/RGB.byte.tif");
    REQUIRE_FIXTURE(file);
    ASSERT_NE(ui.OpenDocument(file), nullptr);
    QString projection, datum, ellipsoid, unit;
    auto old = CImageInfoDlg::SetRunHook([&](CImageInfoDlg& dlg) {
        projection = dlg.FieldText(309);
        datum = dlg.FieldText(308);
        ellipsoid = dlg.FieldText(310);
        unit = dlg.FieldText(312);
    });
    ASSERT_TRUE(ui.IsEnabled(cmd::ImageInfo));
    ui.Key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    CImageInfoDlg::SetRunHook(std::move(old));
    EXPECT_EQ(projection, "WGS 84 / UTM zone 18N");
    EXPECT_TRUE(datum.startsWith("World Geodetic System 1984")) << datum.toStdString(); // PROJ may add " ensemble"
    EXPECT_EQ(ellipsoid, "WGS 84");
    EXPECT_EQ(unit, "metre");
}

// File > Save As of "a.b.tif" proposes "a.b" with the chosen type's extension in the real file
// dialog, not "a" with it.
TEST_F(Desktop, SaveAsProposesTheWholeBaseName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.b.tif");
    const QString file = Fixture("raster/byte.tif");
    REQUIRE_FIXTURE(file);
    ASSERT_TRUE(QFile::copy(file, path));
    ASSERT_NE(ui.OpenDocument(path), nullptr);
    QString proposed;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        poll.stop();
        proposed = dlg->selectedFiles().value(0);
        dlg->reject();
    });
    poll.start();
    ASSERT_TRUE(ui.IsEnabled(cmd::FileSaveAs));
    ui.Run(cmd::FileSaveAs);
    poll.stop();
    EXPECT_EQ(QFileInfo(proposed).fileName(), "a.b.qdx");
}

} // namespace

namespace {

// Typing into the text tool's entry: at 127 characters the next key is refused, and a notice
// under the entry says why; it is still shown after the key's release and goes with the next
// edit that is taken.
TEST_F(Desktop, TextToolShowsWhenTheLimitStopsTyping) {
    ASSERT_NE(ui.NewDocument(300, 200, true), nullptr);
    ASSERT_TRUE(ui.AddVectorLayer());
    ASSERT_TRUE(ui.SelectVariant(18));
    const QPoint at = ui.ImageToWindow({20, 40});
    ui.Move(at);
    ui.Click(at);
    CTextEdit* entry = ui.View()->VectorTool()->TextEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), entry);
    entry->setText(QString(CVectorTool::kMaxTextUnits - 1, QChar(u'a')));
    entry->end(false);
    ui.Key(Qt::Key_B); // the 127th character is taken
    EXPECT_EQ(entry->text().size(), CVectorTool::kMaxTextUnits);
    EXPECT_TRUE(!entry->LimitNoticeLabel() || entry->LimitNoticeLabel()->isHidden());

    ui.Key(Qt::Key_C); // press and release: refused
    EXPECT_EQ(entry->text().size(), CVectorTool::kMaxTextUnits);
    EXPECT_FALSE(entry->text().endsWith(u'c'));
    QLabel* notice = entry->LimitNoticeLabel();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "A text holds at most 127 characters");
    // Visible in the view, below the entry.
    EXPECT_TRUE(ui.ViewWidget()->rect().contains(notice->geometry()));
    EXPECT_FALSE(notice->geometry().intersects(entry->geometry()));

    ui.Key(Qt::Key_Backspace);
    EXPECT_TRUE(notice->isHidden());
    ui.Key(Qt::Key_C);
    ui.Key(Qt::Key_D);
    EXPECT_TRUE(notice->isVisible());
    ui.Key(Qt::Key_Escape);
    EXPECT_TRUE(notice->isHidden());
}

} // namespace

namespace {

QRect ScreenRect(QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The tool box floats over the top left of the document area, where new windows open: a new
// document window and an opened one are placed clear of it; hidden, it takes no room.
TEST_F(Desktop, NewDocumentWindowsOpenClearOfTheToolBox) {
    QMdiArea* area = ui.Frame()->MdiArea();
    CToolBoxDlg* box = ui.ToolBox();
    ASSERT_TRUE(box->isVisible());
    const QPoint areaTopLeft = area->viewport()->mapToGlobal(QPoint(0, 0));
    box->move(areaTopLeft + QPoint(10, 10));
    MainWindowDriver::Settle();
    const QRect boxRect = box->frameGeometry();
    ASSERT_TRUE(boxRect.intersects(ScreenRect(area->viewport())));

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(ui.NewDocument(120, 90, true), nullptr);
        CChildFrame* frame = ui.App()->DocManager()->ActiveFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(ScreenRect(frame).intersects(boxRect))
            << "window " << ScreenRect(frame).x() << "," << ScreenRect(frame).y() << " box " << boxRect.x() << ","
            << boxRect.y() << " " << boxRect.width() << "x" << boxRect.height();
        EXPECT_TRUE(area->viewport()->rect().contains(frame->geometry()));
    }

    // Hidden, the tool box leaves the place where windows open free: with no other window, a
    // new one opens under where the box was.
    ui.App()->DocManager()->CloseAll();
    MainWindowDriver::Settle();
    box->hide();
    ASSERT_NE(ui.NewDocument(120, 90, true), nullptr);
    CChildFrame* frame = ui.App()->DocManager()->ActiveFrame();
    EXPECT_TRUE(frame->geometry().intersects(QRect(boxRect.topLeft() - areaTopLeft, boxRect.size())));
    box->show();
}

} // namespace

namespace {

QString ReadHelpPage(const QString& name) {
    QFile f(QCoreApplication::applicationDirPath() + "/help/" + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The help page names the profile file the program really reads, with both keys in a worked
// example, and quotes the message a library that cannot be read brings up at start-up.
TEST(SymbolLibraryHelp, NamesTheProfileFileTheKeysAndTheMessage) {
    const QString page = ReadHelpPage("index.html");
    ASSERT_FALSE(page.isEmpty());
    MainWindowDriver ui;
    const QString missing = QDir::tempPath() + "/no-such-folder-tessaron/lines.sbl";
    ui.SetProfileValue("SymbolLibrary/LineLibrary", missing);
    ASSERT_TRUE(ui.Start());
    const QString profile = appenv::OpenProfile()->fileName();
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_TRUE(profile.startsWith(configHome + "/")) << profile.toStdString();
    const QString relative = profile.mid(configHome.size() + 1);
    EXPECT_EQ(relative, "LUMRIT/Tessaron.conf");
    EXPECT_TRUE(page.contains("~/.config/" + relative));
    EXPECT_TRUE(page.contains("[SymbolLibrary]\nLineLibrary="));
    EXPECT_TRUE(page.contains("\nPointLibrary="));

    // The message the page quotes is the one shown.
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages().first().startsWith("The symbol library " + missing + " could not be read:"))
        << ui.Messages().first().toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8("&ldquo;The symbol\nlibrary &hellip; could not be read:&rdquo;")));
}

} // namespace
