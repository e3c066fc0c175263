// The built program as a subprocess, offscreen, with a private HOME: one instance per user, the
// clipboard temporary file's lifetime, and a crashed instance not blocking the next start.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// Runs the built executable as a child process and judges it from outside, by its error output,
// its exit status and the files it leaves. SetUp makes a private folder tree and an environment
// that points into it, Launch starts a process in that environment, and WaitForLog follows its log
// up to a given text. The tests share the clipboard path and look for the file there during and
// after a run. Processes belong to the fixture: TearDown kills and deletes them before the
// temporary folder goes, also when a failed ASSERT ended the test early.
class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.path();
        QDir().mkpath(root + "/home/.config");
        QDir().mkpath(root + "/home/.cache");
        QDir().mkpath(root + "/run");
        ::chmod(QFile::encodeName(root + "/run").constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/home/.config");
        env.insert("XDG_CACHE_HOME", root + "/home/.cache");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Turns on the info messages of the categories under "tessaron.", because the tests
        // synchronise on log text.
        env.insert("QT_LOGGING_RULES", "tessaron.*.info=true");
        // Follows from XDG_CACHE_HOME above. The program forms this path itself, so a change of
        // its folder or file name has to be repeated here.
        clipboard = root + "/home/.cache/Tessaron/tmp/TesClpBrd2003lmrt.lumerittmp";
    }
    void TearDown() override {
        for (QProcess* p : procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    QProcess* Launch(const QStringList& args = {}) {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QStringLiteral(TESSARON_EXE), args);
        // Recorded before the start is checked, so that TearDown also deletes a process that
        // failed to start.
        procs.append(p);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Reads the process's error output until it holds the text or the time is up.
    bool WaitForLog(QProcess* p, QByteArray& log, const QByteArray& text, int ms = 30000) {
        // The log grows across calls, and text read earlier counts at once. Keep one buffer per
        // process: what has been read is gone from the process and cannot be waited for again.
        QDeadlineTimer deadline(ms);
        while (!log.contains(text)) {
            if (deadline.hasExpired() || p->state() == QProcess::NotRunning) {
                // One last read picks up output that came just before the exit or the deadline, so
                // a process that logs the text and ends still counts.
                log += p->readAllStandardError();
                return log.contains(text);
            }
            // No event loop runs here; the wait itself collects output and notices the exit.
            // Slices of 200 ms let the loop check the deadline and the state again.
            p->waitForReadyRead(200);
            log += p->readAllStandardError();
        }
        return true;
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString clipboard;
    QList<QProcess*> procs;
};

TEST_F(Instance, SecondStartRaisesFirstAndExits) {
    QProcess* first = Launch();
    QByteArray firstLog;
    ASSERT_TRUE(WaitForLog(first, firstLog, "tessaron.startup: ready")) << firstLog.constData();
    EXPECT_TRUE(QFileInfo::exists(clipboard)) << "the clipboard file exists during the run";

    // Same environment, so the same HOME and runtime folder: this is the same user starting the
    // program twice.
    QProcess* second = Launch();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QByteArray secondLog = second->readAllStandardError();
    EXPECT_TRUE(secondLog.contains("another instance runs and was raised")) << secondLog.constData();
    // Without the ready line, the second process left before its start-up was complete.
    EXPECT_FALSE(secondLog.contains("tessaron.startup: ready"));

    EXPECT_TRUE(WaitForLog(first, firstLog, "raise requested", 10000)) << firstLog.constData();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(clipboard)) << "the second start leaves the first one's files alone";

    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(clipboard)) << "the clipboard file is gone after exit";
}

TEST_F(Instance, CrashedInstanceDoesNotBlockNextStart) {
    QProcess* first = Launch();
    QByteArray log;
    ASSERT_TRUE(WaitForLog(first, log, "tessaron.startup: ready")) << log.constData();
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    // SIGKILL cannot be caught, so no clean-up code runs. The wait also reaps the child; until
    // then its process id would still exist and the instance could pass for a living one.
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(clipboard)) << "a crash leaves the file behind";

    QProcess* next = Launch();
    QByteArray nextLog;
    ASSERT_TRUE(WaitForLog(next, nextLog, "tessaron.startup: ready")) << nextLog.constData();
    EXPECT_TRUE(QFileInfo::exists(clipboard));
    next->terminate();
    ASSERT_TRUE(next->waitForFinished(30000));
    EXPECT_EQ(next->exitCode(), 0);
    // Both runs use the same path, so a normal exit of the second also clears what the killed one
    // left.
    EXPECT_FALSE(QFileInfo::exists(clipboard));
}

// A 4 x 4 24-bit BMP, written byte by byte.
void WriteSmallBmp(const QString& path) {
    QByteArray b;
    // Low byte first, as BMP wants it: the file size 102 is written by u32 as 66 00 00 00 in hex.
    auto u16 = [&b](int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](int v) { u16(v & 0xFFFF); u16((v >> 16) & 0xFFFF); };
    // Four pixels of 3 bytes make 12, already a multiple of 4, so the rows need no padding. The
    // pixels take 48 bytes after 14 + 40 = 54 bytes of headers.
    const int rowBytes = 12, pixels = rowBytes * 4;
    b.append("BM");
    u32(54 + pixels); u32(0); u32(54);
    u32(40); u32(4); u32(4); u16(1); u16(24); u32(0); u32(pixels); u32(2835); u32(2835); u32(0); u32(0);
    b.append(QByteArray(pixels, char(0x80)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// SIGTERM (a desktop logout, kill) and SIGINT (Ctrl+C) with a document open: the program ends
// within a few seconds without asking, with its temporary and undo files gone.
TEST_F(Instance, TerminationSignalsEndTheRunAndRemoveItsFiles) {
    const QString image = dir.path() + "/small.bmp";
    WriteSmallBmp(image);
    const QString undoFolder = dir.path() + "/home/.cache/Tessaron/undo";
    // Both rounds use the same folders, so the second also needs the first to have cleaned up.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QProcess* p = Launch({image});
        QByteArray log;
        ASSERT_TRUE(WaitForLog(p, log, "tessaron.startup: ready")) << log.constData();
        ASSERT_TRUE(QFileInfo::exists(clipboard));
        // The document's undo file is made as the document opens.
        QDeadlineTimer opened(10000);
        // Polls the folder, since the ready line does not say that the document's undo file
        // exists. Hidden files count too, here and in the check after the exit.
        while (QDir(undoFolder).isEmpty(QDir::Files | QDir::Hidden) && !opened.hasExpired())
            p->waitForReadyRead(100);
        ASSERT_FALSE(QDir(undoFolder).isEmpty(QDir::Files | QDir::Hidden)) << "no undo file";

        ::kill(static_cast<pid_t>(p->processId()), sig);
        ASSERT_TRUE(p->waitForFinished(5000)) << "still running after the signal";
        // A process killed by the signal's default action would report CrashExit; NormalExit shows
        // that the program handled it.
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(clipboard));
        EXPECT_TRUE(QDir(undoFolder).isEmpty(QDir::Files | QDir::Hidden))
            << QDir(undoFolder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

// The signal while the start-up shows a message (a symbol library that cannot be read): the run
// still ends at once, without waiting for the answer.
TEST_F(Instance, TerminationSignalWhileAMessageIsOpenEndsTheRun) {
    QDir().mkpath(dir.path() + "/home/.config/LUMRIT");
    QFile profile(dir.path() + "/home/.config/LUMRIT/Tessaron.conf");
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    // The folder "missing" is never made, so opening this library has to fail.
    profile.write("[SymbolLibrary]\nLineLibrary=" + QFile::encodeName(dir.path()) + "/missing/lines.sbl\n");
    profile.close();
    QProcess* p = Launch();
    // The clipboard file is made just before the libraries are opened.
    QDeadlineTimer made(30000);
    while (!QFileInfo::exists(clipboard) && !made.hasExpired())
        p->waitForFinished(50);
    ASSERT_TRUE(QFileInfo::exists(clipboard));
    // Meant to time out: a return after the full second with the process still running is what the
    // next check expects.
    p->waitForFinished(1000); // the message box comes up
    ASSERT_EQ(p->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(5000)) << "still running after the signal";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(clipboard));
}

} // namespace

int main(int argc, char** argv) {
    // A core application is enough, as the windows live in the child processes.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
