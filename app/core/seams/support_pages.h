#pragma once

// SupportPages: the help page, the customer service and the system's VPN
// settings, as the dialogs open them. None: nothing opens (the caller's log
// says so).
//
// ClickTargets: a server-given click target (a banner's), followed by the
// click-target rules: its type, address and page code. None: nothing opens.

#include <QCoroTask>
#include <QString>

#include <optional>

class SupportPages {
public:
    virtual ~SupportPages() = default;
    virtual QCoro::Task<> openHelp() = 0;
    virtual QCoro::Task<> openCustomerService() = 0;
    // False when the settings could not be opened.
    virtual QCoro::Task<bool> openVpnSettings() = 0;
    // Whether this desktop has network settings to open.
    virtual bool canOpenVpnSettings() const { return true; }
};

class ClickTargets {
public:
    virtual ~ClickTargets() = default;
    virtual void followClickTarget(int clickType, std::optional<QString> clickUrl, int clickPage) = 0;
};
