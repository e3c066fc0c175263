// Symbol libraries named in the profile are opened at start-up, before any document is read.
#include "../shell/ShellTestEnv.h"

#include "CMainFrame.h"
#include "CTessaronApp.h"
#include "Sbl.h"
#include "SblLib.h"

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Saves a library with the given number of symbols, their ids counting up from 100, and returns
// its path. EXPECT is used because ASSERT does not compile in a function that returns a value.
QString WriteArchive(const QString& name, int symbols) {
    CSblLib lib;
    for (int i = 0; i < symbols; ++i) {
        auto s = std::make_unique<CSymbl>();
        s->symbol_id = 100 + i;
        s->symbol_name = "s";
        lib.AddSymbol(std::move(s));
    }
    const QString path = Root().path() + "/" + name;
    EXPECT_EQ(lib.SaveSblFile(QFile::encodeName(path).constData()), 1);
    return path;
}

// A null line or point leaves that setting out of the profile altogether.
struct Case {
    const char* what;
    QString line;  // setting value of the line library
    QString point; // setting value of the point library
    int lineCount;
    int pointCount;
    int messages;
};

} // namespace

TEST(StartupSymbols, ProfileSettingsOpenEachLibraryOrLeaveItEmpty) {
    App();
    const QString lineLib = WriteArchive("line.sbl", 2);
    const QString pointLib = WriteArchive("point.sbl", 3);
    const QString garbage = Root().path() + "/garbage.sbl";
    {
        // The inner scope closes the file, so its bytes are on disk before the application reads
        // it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a symbol library");
    }
    const Case cases[] = {
        {"none set", {}, {}, 0, 0, 0},
        {"both archives", lineLib, pointLib, 2, 3, 0},
        {"missing file", Root().path() + "/absent.sbl", pointLib, 0, 3, 1},
        {"bad archive", garbage, {}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProfile();
        {
            // The settings are synced and the profile let go before the application starts and
            // reads them.
            auto profile = appenv::OpenProfile();
            if (!c.line.isNull())
                profile->setValue("SymbolLibrary/LineLibrary", c.line);
            if (!c.point.isNull())
                profile->setValue("SymbolLibrary/PointLibrary", c.point);
            profile->sync();
        }
        // Created before the application, so that messages from start-up are caught.
        MessageRecorder messages;
        CTessaronApp app;
        // A library that cannot be opened does not stop the start. It stays an empty object with a
        // count of 0 and costs one message, while the other library still loads its symbols.
        ASSERT_EQ(app.InitInstance({}), CTessaronApp::Start::Started);
        ASSERT_NE(app.m_pLineSymbolLib, nullptr);
        ASSERT_NE(app.m_pPointSymbolLib, nullptr);
        EXPECT_EQ(app.m_pLineSymbolLib->GetSblCounts(), c.lineCount);
        EXPECT_EQ(app.m_pPointSymbolLib->GetSblCounts(), c.pointCount);
        EXPECT_EQ(app.m_pLineSymbolLib->IsConnected() != 0, c.lineCount > 0);
        EXPECT_EQ(messages.messages.size(), c.messages) << messages.messages.join("\n").toStdString();
        app.ExitInstance();
        EXPECT_EQ(app.m_pLineSymbolLib, nullptr);
    }
}
