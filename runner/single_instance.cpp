/*
 * Keeps one running instance per user with a QLockFile and a QLocalServer in the runtime folder.
 * claim takes the lock; while another process holds it, claim repeatedly asks that holder over the
 * socket to bring its window forward, sleeping between tries until the wait runs out. The holder's
 * _accept answers the exact request line with "ok" and emits activationRequested. stopListening
 * closes the server, but the lock stays until the object is destroyed.
 */
#include "single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

constexpr const char *kLockName = "VrelPellora.lock";
constexpr const char *kSocketName = "VrelPellora.socket";
constexpr QByteArrayView kRequest = "show\n";
constexpr QByteArrayView kAnswer = "ok\n";
// Longer lines are no request of ours.
constexpr qint64 kLineLimit = 64;

int Milliseconds(std::chrono::milliseconds limit)
{
    // Clamping to 0..60000 keeps the int cast in range; 10000 ms gives 10000, and a negative limit
    // gives 0.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, 60000));
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : SingleInstance(std::move(folder), Limits{}, parent) {}

SingleInstance::SingleInstance(QString folder, Limits limits, QObject *parent)
    : QObject(parent), _folder(std::move(folder)), _limits(limits)
{
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

QString SingleInstance::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Start SingleInstance::claim()
{
    if (_folder.isEmpty()) {
        qWarning("[VrelPellora] no per-user runtime folder; more than one instance may run");
        return Start::First;
    }
    _lock = std::make_unique<QLockFile>(QDir(_folder).filePath(QLatin1String(kLockName)));
    // Only a holder that has ended makes the lock stale, however old it is.
    _lock->setStaleLockTime(0);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // A timeout of 0 makes tryLock return at once, so the loop's own timing sets the pace.
        if (_lock->tryLock(0)) {
            // Without the application object there is no event loop to answer on yet.
            if (QCoreApplication::instance() != nullptr)
                _listen();
            return Start::First;
        }
        // Any error other than the lock being held, such as a folder that cannot be written, drops
        // the guard, and the process runs as the first.
        if (_lock->error() != QLockFile::LockFailedError) {
            qWarning("[VrelPellora] cannot take the instance lock in %s; more than one instance may run",
                     qPrintable(_folder));
            _lock.reset();
            return Start::First;
        }
        // For example, a 10000 ms wait with 9980 ms elapsed leaves 20 ms for the next ask.
        auto left = _limits.wait - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero())
            break;
        if (_askRunningInstance(left)) {
            qInfo("[VrelPellora] already running; its window was brought forward");
            return Start::Forwarded;
        }
        // Not listening (yet, or any more): it is starting or ending.
        QThread::msleep(static_cast<unsigned long>(Milliseconds(_limits.retry)));
    }
    qWarning("[VrelPellora] already running, but it does not answer");
    return Start::NoAnswer;
}

bool SingleInstance::_askRunningInstance(std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // Connect, write and read share what is left of one limit, and the remainder never goes below
    // 0.
    auto left = [&] { return std::max(0, Milliseconds(limit) - static_cast<int>(clock.elapsed())); };
    QLocalSocket socket;
    socket.connectToServer(QDir(_folder).filePath(QLatin1String(kSocketName)));
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(kRequest.data(), kRequest.size());
    if (!socket.waitForBytesWritten(left()))
        return false;
    QByteArray answer;
    // Reads until a newline arrives or 64 bytes are in, and stops early when nothing more comes in
    // time.
    while (!answer.contains('\n') && answer.size() < kLineLimit) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left()))
            break;
        answer += socket.readAll();
    }
    // Only an answer that begins with "ok\n" counts as handed over.
    return answer.startsWith(kAnswer);
}

void SingleInstance::listen()
{
    if (_lock != nullptr && _lock->isLocked() && _server == nullptr)
        _listen();
}

void SingleInstance::_listen()
{
    QString path = QDir(_folder).filePath(QLatin1String(kSocketName));
    // The lock is ours: a socket file left there is one of an ended run.
    QLocalServer::removeServer(path);
    _server = new QLocalServer(this);
    // UserAccessOption limits connections to the current user.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(path)) {
        qWarning("[VrelPellora] cannot listen for later starts: %s", qPrintable(_server->errorString()));
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_accept);
}

void SingleInstance::_accept()
{
    while (QLocalSocket *peer = _server->nextPendingConnection()) {
        // Each peer deletes itself once it disconnects.
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            // A partial line waits for more data; more than 64 bytes without a newline drops the
            // peer.
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > kLineLimit)
                    peer->abort();
                return;
            }
            // readLine keeps the newline, so only exactly "show\n" is answered. Any other line is
            // disconnected without an answer.
            if (peer->readLine(kLineLimit) == kRequest) {
                peer->write(kAnswer.data(), kAnswer.size());
                qInfo("[VrelPellora] a later start asked for the window");
                emit activationRequested();
            }
            peer->disconnectFromServer();
        });
    }
}

void SingleInstance::stopListening()
{
    if (_server == nullptr)
        return;
    _server->close();
    delete _server;
    _server = nullptr;
}
