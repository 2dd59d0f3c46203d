#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

// One running program per user. The first start holds a lock file in the
// per-user runtime folder and listens on a local socket beside it; a later
// start asks that one to bring its window forward and ends. A start that
// finds the lock held waits for the running one's answer before it has a
// window (the only wait it makes), within a bound.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        // This process is the one: it holds the lock and listens for later
        // starts (or runs unguarded when there is no folder or lock to be had).
        First,
        // The running instance took the request to bring its window forward.
        Forwarded,
        // An instance holds the lock but did not answer in time.
        NoAnswer,
    };

    struct Limits {
        // How long a later start tries to reach the running instance.
        std::chrono::milliseconds wait{10000};
        // The pause between tries while the running one does not listen.
        std::chrono::milliseconds retry{50};
    };

    // `folder` empty: no guard.
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    SingleInstance(QString folder, Limits limits, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The per-user runtime folder ($XDG_RUNTIME_DIR); empty when it can't be had.
    static QString userFolder();

    // May run before the application object exists, so that a later start
    // hands over before it loads anything more; the first start then listens
    // once listen() is called with the application object there.
    Start claim();

    // Starts listening for later starts when this one holds the lock and does
    // not listen yet.
    void listen();

    // Stops listening; the lock stays until the object goes, so a later start
    // waits for this one's clean-up to end before it takes over.
    void stopListening();

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    bool _askRunningInstance(std::chrono::milliseconds limit);
    void _listen();
    void _accept();

    QString _folder;
    Limits _limits;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer *_server = nullptr;
};
