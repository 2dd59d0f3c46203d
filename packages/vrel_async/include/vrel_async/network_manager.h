#pragma once

// The network manager of an HTTP client. Made on the application's thread, it
// belongs to the application and is deleted as the application object ends,
// before that object is torn down: a client that lives until the process ends,
// or whose later deletion never ran, must not leave the manager's thread
// delivering events to an application that is gone. OwnedNetworkManager
// deletes it later when its client goes first.

#include <QNetworkAccessManager>
#include <QPointer>

namespace vrel::async {

QNetworkAccessManager *makeNetworkManager();

class OwnedNetworkManager {
public:
    OwnedNetworkManager() : _network(makeNetworkManager()) {}
    ~OwnedNetworkManager();
    OwnedNetworkManager(const OwnedNetworkManager &) = delete;
    OwnedNetworkManager &operator=(const OwnedNetworkManager &) = delete;

    QNetworkAccessManager *operator->() const { return _network.data(); }
    QNetworkAccessManager *get() const { return _network.data(); }

private:
    QPointer<QNetworkAccessManager> _network;
};

} // namespace vrel::async
