// One QApplication for the custom-control tests (offscreen), never destroyed.
#pragma once

#include <QApplication>

namespace controlstest {

inline QApplication& App() {
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "test_shell_controls";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace controlstest

#include "CMessageDlg.h"

#include <QStringList>

namespace controlstest {

// Records every message box instead of showing it.
class Messages {
public:
    Messages() {
        m_old = CMessageDlg::SetAnswerHook([this](const CMessageDlg& d) {
            texts.append(d.Message().trimmed());
            return IDOK;
        });
    }
    ~Messages() { CMessageDlg::SetAnswerHook(std::move(m_old)); }
    QStringList texts;

private:
    CMessageDlg::AnswerHook m_old;
};

} // namespace controlstest
