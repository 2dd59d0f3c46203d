#pragma once

// NetworkStatus: the network detection: whether there is no network (asked
// without a prompt), the observer of connectivity changes, and the network
// check with its failure report. None: a network is taken to be there, no
// observer runs and no check is made.

#include <QCoroTask>
#include <QString>

class NetworkStatus {
public:
    virtual ~NetworkStatus() = default;
    virtual QCoro::Task<bool> isNoNetwork() = 0;
    virtual void initNetworkObserver() = 0;
    virtual QCoro::Task<> checkNetStatusAndUploadLog(QString reason) = 0;
};
