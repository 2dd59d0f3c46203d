#pragma once

#include <QObject>

#include <cstdint>

#ifdef _WIN32
class QWinEventNotifier;
#else
class QSocketNotifier;
#endif

namespace proxy_plugin {

// Tells once, on the thread it lives on, that the core process of a start has
// ended. It watches the process id the core library gave for the start; an id
// that names no child process of this program (a core that runs inside the
// library) is not watched.
class CoreExitWatch : public QObject {
    Q_OBJECT
public:
    explicit CoreExitWatch(int64_t processId, QObject *parent = nullptr);
    ~CoreExitWatch() override;

    int64_t processId() const { return _processId; }

signals:
    void ended(qint64 processId);

private:
    void _end();

    int64_t _processId;
    intptr_t _handle = -1;
#ifdef _WIN32
    QWinEventNotifier *_notifier = nullptr;
#else
    QSocketNotifier *_notifier = nullptr;
#endif
    bool _told = false;
};

} // namespace proxy_plugin
