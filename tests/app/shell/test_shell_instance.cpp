// The built program as a subprocess, offscreen, with a private HOME: one instance per user, the
// clipboard temporary file's lifetime, and a crashed instance not blocking the next start.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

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
        env.insert("QT_LOGGING_RULES", "tessaron.*.info=true");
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
        procs.append(p);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Reads the process's error output until it holds the text or the time is up.
    bool WaitForLog(QProcess* p, QByteArray& log, const QByteArray& text, int ms = 30000) {
        QDeadlineTimer deadline(ms);
        while (!log.contains(text)) {
            if (deadline.hasExpired() || p->state() == QProcess::NotRunning) {
                log += p->readAllStandardError();
                return log.contains(text);
            }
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

    QProcess* second = Launch();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QByteArray secondLog = second->readAllStandardError();
    EXPECT_TRUE(secondLog.contains("another instance runs and was raised")) << secondLog.constData();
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
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(clipboard)) << "a crash leaves the file behind";

    QProcess* next = Launch();
    QByteArray nextLog;
    ASSERT_TRUE(WaitForLog(next, nextLog, "tessaron.startup: ready")) << nextLog.constData();
    EXPECT_TRUE(QFileInfo::exists(clipboard));
    next->terminate();
    ASSERT_TRUE(next->waitForFinished(30000));
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(clipboard));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
