#pragma once

#include "core/seams/network_status.h"

#include <QCoroTask>
#include <QString>

// A network that a test takes down and brings back.
struct SwitchableNetwork final : NetworkStatus {
    bool offline = false;
    QCoro::Task<bool> isNoNetwork() override { co_return offline; }
    void initNetworkObserver() override {}
    QCoro::Task<> checkNetStatusAndUploadLog(QString) override { co_return; }
};
