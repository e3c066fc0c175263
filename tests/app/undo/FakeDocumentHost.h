// A document host for tests without widgets: it records messages and panel updates, answers
// messages from a queue (Cancel once it runs out) and is installed for its lifetime.
#pragma once

#include "document/DocumentHost.h"

#include <deque>
#include <vector>

struct FakeDocumentHost : IDocumentHost {
    std::vector<QString> messages;
    std::deque<int> answers;
    QStringList historyNames;
    int historyPos = -1;
    int historyUpdates = 0;
    QString undoFolder;
    IDocumentHost* previous = nullptr;

    FakeDocumentHost() { previous = SetDocumentHost(this); }
    ~FakeDocumentHost() override { SetDocumentHost(previous); }
    FakeDocumentHost(const FakeDocumentHost&) = delete;
    FakeDocumentHost& operator=(const FakeDocumentHost&) = delete;

    int Message(const QString& text) override {
        messages.push_back(text);
        if (answers.empty())
            return IDCANCEL;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    QString ChooseSaveAsPath(const QString&, int&) override { return QString(); }
    QString ChooseLayerFile() override { return QString(); }
    DocCloseAnswer AskSaveChanges(const CTessaronDoc&) override { return DocCloseAnswer::Cancel; }
    std::unique_ptr<IProgressReport> BeginProgress(const QString&, int) override { return nullptr; }
    void HistoryChanged(CTessaronDoc&, const QStringList& names, int pos) override {
        historyNames = names;
        historyPos = pos;
        ++historyUpdates;
    }
    QString UndoFolder() const override { return undoFolder; }
};
