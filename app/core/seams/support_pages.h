#pragma once

// SupportPages: the help page, the customer service and the system's VPN
// settings, as the dialogs open them. None: nothing opens (the caller's log
// says so).

#include <QCoroTask>

class SupportPages {
public:
    virtual ~SupportPages() = default;
    virtual QCoro::Task<> openHelp() = 0;
    virtual QCoro::Task<> openCustomerService() = 0;
    // False when the settings could not be opened.
    virtual QCoro::Task<bool> openVpnSettings() = 0;
};
