// One running instance per user: the first start holds a lock file and listens on a local socket;
// a later start finds the lock held, asks the running instance to raise its window and ends.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock file and the socket live in this folder (the user's runtime folder).
    explicit CSingleInstance(const QString& folder, QObject* parent = nullptr);
    ~CSingleInstance() override;

    enum class Result { First, Other, Failed };
    // Takes the lock. A lock left by a process that no longer runs is taken over. When another
    // instance holds it, that instance is asked to come to the front (waiting at most a few
    // seconds for its answer) and the result is Other.
    Result Acquire();
    // Starts answering later starts (call once the main window exists).
    bool Listen();
    // Stops listening and releases the lock.
    void Release();

    QString LockPath() const { return m_lockPath; }
    QString SocketPath() const { return m_socketPath; }

signals:
    // A later start asked this instance to come to the front.
    void raiseRequested();

private:
    bool AskRunningInstanceToRaise();

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
