#pragma once

#include "core/seams/network_status.h"

#include <QCoroTask>
#include <QString>

// A network that a test takes down and brings back; counts how often it was
// asked whether there is one.
struct SwitchableNetwork final : NetworkStatus {
    bool offline = false;
    int asked = 0;
    QCoro::Task<bool> isNoNetwork() override
    {
        ++asked;
        co_return offline;
    }
    void initNetworkObserver() override {}
    QCoro::Task<> checkNetStatusAndUploadLog(QString) override { co_return; }
};
