// The status-bar progress bar during open, Save As and load layer: it follows the image
// manager's reports step by step, shows the operation's name in pane 0, and is gone with the
// pane restored when the operation ends, also when it fails.
#include "DocviewTestEnv.h"

#include "QlvLayer.h"
#include "common/StringTable.h"

#include <QProgressBar>
#include <QStatusBar>

using namespace dvtest;

namespace {

// What the status bar showed at each progress report.
struct Seen {
    int done = 0;
    int total = 0;
    int bars = 0;       // progress bars in the status bar
    bool visible = false;
    int value = -1;
    int maximum = -1;
    QString text;
};

class DocProgress : public ProgramTest {
protected:
    // A hook that records the status bar; the document forwards the reports to it.
    PlxProgressFn Watch(CMainFrame* frame) {
        return [this, frame](int done, int total) {
            Seen s;
            s.done = done;
            s.total = total;
            const auto bars = frame->statusBar()->findChildren<QProgressBar*>();
            s.bars = int(bars.size());
            if (!bars.isEmpty()) {
                s.visible = bars.first()->isVisible();
                s.value = bars.first()->value();
                s.maximum = bars.first()->maximum();
            }
            s.text = frame->StatusText();
            seen.push_back(s);
            return true;
        };
    }
    void ExpectDriven(const QString& text) {
        ASSERT_GE(seen.size(), 3u);
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].bars, 1);
            EXPECT_TRUE(seen[i].visible);
            EXPECT_EQ(seen[i].value, seen[i].done);
            EXPECT_EQ(seen[i].maximum, seen[i].total);
            EXPECT_EQ(seen[i].text, text);
            if (i > 0) {
                EXPECT_GT(seen[i].done, seen[i - 1].done);
            }
        }
        EXPECT_EQ(seen.back().done, seen.back().total);
    }
    static void ExpectGone(CMainFrame* frame) {
        EXPECT_TRUE(frame->statusBar()->findChildren<QProgressBar*>().isEmpty());
        EXPECT_EQ(frame->StatusText(), " ");
    }
    std::vector<Seen> seen;
};

TEST_F(DocProgress, OpenSaveAsAndLoadLayerStepTheBarToTheEnd) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/tall.tif", "GTiff", 64, 1200, 3, Pattern(64, 1200, 3)));

    // Open through the default reader, with a hook of the test's already on the manager.
    bool hookKept = false;
    CTessaronDoc::SetLoader([&](CTessaronDoc& doc, const QString& path, QString* message) {
        doc.GetImageManager().SetProgress(Watch(frame));
        const bool ok = CTessaronDoc::ReadWithImageManager(doc, path, message);
        hookKept = bool(doc.GetImageManager().GetProgress());
        return ok;
    });
    frame->SetStatusText("before");
    CTessaronDoc* doc = app->OpenDocumentFile(dir + "/tall.tif");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->CanvasHeight(), 1200);
    ExpectDriven(GetQString(11));
    EXPECT_TRUE(hookKept);
    ExpectGone(frame);

    seen.clear();
    CTessaronDoc::SetSaveAsChooser([&](const QString&, int& index) {
        index = 8;
        return dir + "/copy.tif";
    });
    ASSERT_TRUE(doc->OnFileSaveAs());
    ExpectDriven(GetQString(35));
    ExpectGone(frame);

    seen.clear();
    CTessaronDoc::SetLayerChooser([&] { return dir + "/copy.tif"; });
    ASSERT_TRUE(doc->OnLoadNewLayer());
    EXPECT_EQ(doc->GetImageManager().GetLayerCount(), 2);
    ExpectDriven(GetQString(11));
    ExpectGone(frame);
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
}

TEST_F(DocProgress, FailedReadsClearTheBarAndChangeNothing) {
    MessageRecorder messages;
    CMainFrame* frame = Start();
    const QString dir = NewFolder();
    ASSERT_TRUE(WriteGdal(dir + "/base.png", "PNG", 40, 30, 3, Pattern(40, 30, 3)));
    ASSERT_TRUE(WriteGdal(dir + "/big.png", "PNG", 64, 1200, 3, Pattern(64, 1200, 3)));
    const QByteArray png = ReadAll(dir + "/big.png");
    QFile cut(dir + "/cut.png");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(png.left(png.size() / 2));
    cut.close();

    CTessaronDoc::SetLoader([&](CTessaronDoc& doc, const QString& path, QString* message) {
        doc.GetImageManager().SetProgress(Watch(frame));
        return CTessaronDoc::ReadWithImageManager(doc, path, message);
    });
    EXPECT_EQ(app->OpenDocumentFile(dir + "/cut.png"), nullptr);
    EXPECT_EQ(Docs()->DocumentCount(), 0);
    EXPECT_EQ(messages.messages.size(), 1);
    for (const Seen& s : seen) {
        EXPECT_LT(s.done, s.total);
        EXPECT_TRUE(s.visible);
    }
    ExpectGone(frame);

    // A layer that cannot be read leaves the open document as it was.
    CTessaronDoc* doc = app->OpenDocumentFile(dir + "/base.png");
    ASSERT_NE(doc, nullptr);
    seen.clear();
    messages.messages.clear();
    CTessaronDoc::SetLayerChooser([&] { return dir + "/cut.png"; });
    EXPECT_FALSE(doc->OnLoadNewLayer());
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(doc->GetImageManager().GetLayerCount(), 1);
    EXPECT_EQ(doc->CanvasWidth(), 40);
    EXPECT_EQ(doc->CanvasHeight(), 30);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->UndoHistory().StepCount(), 0);
    for (const Seen& s : seen) EXPECT_LT(s.done, s.total);
    ExpectGone(frame);
}

} // namespace
