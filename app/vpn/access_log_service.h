#pragma once

// AccessLogService: the library's AccessLogReport. One report of the proxy
// core's access log ("h-access.log" in the log folder): the boost report
// information of the device and the selected line, posted to the active API
// origin's /s/v1/boost/log by WindowsLogHandler::handleUpload. Without a log
// folder nothing is reported. The backup is the program's (ProxyChannelBackup)
// in the client.

#include "core/seams/boost.h"

class AccessLogBackup;

class AccessLogService final : public AccessLogReport {
public:
    explicit AccessLogService(AccessLogBackup &backup) : _backup(&backup) {}

    QCoro::Task<> checkXrayAccessLogUpload() override;

private:
    AccessLogBackup *_backup;
};
