#include "vrel_async/network_manager.h"

#include <QCoreApplication>
#include <QThread>

namespace vrel::async {

namespace {

// The parent of the managers made on the application's thread.
QPointer<QObject> &managersParent()
{
    static QPointer<QObject> parent;
    return parent;
}

void deleteManagers()
{
    delete managersParent().data();
}

} // namespace

QNetworkAccessManager *makeNetworkManager()
{
    auto *network = new QNetworkAccessManager();
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || application->thread() != QThread::currentThread())
        return network;
    if (managersParent().isNull()) {
        managersParent() = new QObject(application);
        // Run while the application object is still whole: a manager's thread
        // may deliver events until the manager has stopped it.
        qAddPostRoutine(deleteManagers);
    }
    network->setParent(managersParent());
    return network;
}

OwnedNetworkManager::~OwnedNetworkManager()
{
    // Later: the client may go inside a handler of one of its own replies.
    if (!_network.isNull())
        _network->deleteLater();
}

} // namespace vrel::async
