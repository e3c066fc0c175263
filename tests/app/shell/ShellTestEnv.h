// Shared set-up of the in-process shell tests: private HOME, config, cache and runtime folders,
// one QApplication for the whole run, and a message hook that records instead of showing.
#pragma once

#include "common/AppEnvironment.h"
#include "CMessageDlg.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace shelltest {

inline QTemporaryDir& Root() {
    static QTemporaryDir* dir = new QTemporaryDir;
    return *dir;
}

inline QApplication& App() {
    static QApplication* app = [] {
        const QString root = Root().path();
        QDir().mkpath(root + "/home/.config");
        QDir().mkpath(root + "/home/.cache");
        QDir().mkpath(root + "/run");
        ::chmod(QFile::encodeName(root + "/run").constData(), 0700);
        qputenv("HOME", QFile::encodeName(root + "/home"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/home/.config"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/home/.cache"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/run"));
        static int argc = 1;
        static char name[] = "test_shell";
        static char* argv[] = {name, nullptr};
        // Never destroyed: tearing Qt down in static destructors crashes.
        auto* a = new QApplication(argc, argv);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/home/.config");
        return a;
    }();
    return *app;
}

inline QString HomePath() {
    App();
    return Root().path() + "/home";
}
inline QString CacheFolder() {
    return HomePath() + "/.cache/Tessaron/";
}
inline QString ProfileFile() {
    return HomePath() + "/.config/LUMRIT/Tessaron.conf";
}

// Clears the profile and, when given, sets the language value.
inline void ResetProfile(const QVariant& language = QVariant()) {
    auto profile = appenv::OpenProfile();
    profile->clear();
    if (language.isValid())
        profile->setValue(appenv::kLanguageKey, language);
    profile->sync();
}

// Records every message box instead of showing it; answers with a fixed result.
class MessageRecorder {
public:
    explicit MessageRecorder(int answer = IDOK) {
        m_old = CMessageDlg::SetAnswerHook([this, answer](const CMessageDlg& d) {
            messages.append(d.Message().trimmed());
            return answer;
        });
    }
    ~MessageRecorder() { CMessageDlg::SetAnswerHook(std::move(m_old)); }
    QStringList messages;

private:
    CMessageDlg::AnswerHook m_old;
};

} // namespace shelltest
