/*
 * Lets one process own a lock file and answer later starts over a local socket. Acquire decides
 * the role: the holder of the lock goes on to Listen, while a later start sends one request line
 * and waits for one answer line. Holding m_lock is the condition for listening, so Listen must
 * follow a successful Acquire. Release takes both down again and also runs from the destructor.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "tessaron.instance", QtWarningMsg)

namespace {
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
} // namespace

CSingleInstance::CSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_lockPath(folder + QStringLiteral("Tessaron.lock")),
      m_socketPath(folder + QStringLiteral("Tessaron.socket")) {}

CSingleInstance::~CSingleInstance() {
    Release();
}

CSingleInstance::Result CSingleInstance::Acquire() {
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock whose process is gone counts as stale at once; a live holder is never taken over.
    m_lock->setStaleLockTime(0);
    // A wait of 0 makes this a single try, so a start never blocks on the lock itself.
    if (m_lock->tryLock(0)) {
        qCInfo(lcInstance) << "lock taken" << m_lockPath;
        return Result::First;
    }
    const QLockFile::LockError error = m_lock->error();
    // The error is read before the object goes. A null m_lock then means "not held", which Listen
    // and Release rely on.
    m_lock.reset();
    // LockFailedError means another process holds the lock; other errors, such as a folder that
    // cannot be written, say nothing about a second instance.
    if (error != QLockFile::LockFailedError) {
        qCWarning(lcInstance) << "cannot create the lock file" << m_lockPath;
        return Result::Failed;
    }
    const bool raised = AskRunningInstanceToRaise();
    qCInfo(lcInstance) << (raised ? "another instance runs and was raised"
                                  : "another instance runs and did not answer");
    return Result::Other;
}

// Only failed connections are retried; once connected, a missing or different answer ends the
// attempt. A connection made just before the 3 seconds run out can still add its own waits of 1
// and 2 seconds.
bool CSingleInstance::AskRunningInstanceToRaise() {
    // The running instance may still be starting: retry the connection for a short while.
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kRaiseRequest);
            if (!socket.waitForBytesWritten(1000))
                return false;
            if (socket.waitForReadyRead(2000))
                return socket.readLine(16) == kRaiseAnswer;
            return false;
        }
        QThread::msleep(100);
    }
    return false;
}

bool CSingleInstance::Listen() {
    // A second call while listening reports true and changes nothing; without the lock it reports
    // false.
    if (!m_lock || m_server)
        return m_server != nullptr;
    // Holding the lock, any socket file left at the path is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcInstance) << "cannot listen on" << m_socketPath << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // A request may arrive in pieces, so an incomplete line waits for the next
                // readyRead. More than 64 bytes without a line end drops the connection.
                if (!s->canReadLine()) {
                    if (s->bytesAvailable() > 64)
                        s->abort(); // not a request of ours
                    return;
                }
                const QByteArray line = s->readLine(64);
                if (line == kRaiseRequest) {
                    qCInfo(lcInstance) << "raise requested";
                    // Directly connected slots run before the answer is written, so they use up
                    // part of the 2 seconds the other side waits.
                    emit raiseRequested();
                    s->write(kRaiseAnswer);
                    s->flush();
                }
                s->disconnectFromServer();
            });
        }
    });
    return true;
}

void CSingleInstance::Release() {
    if (m_server) {
        // The server goes before the lock: unlocking first would let a new start create its socket
        // at this path, which closing here could then remove.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}
