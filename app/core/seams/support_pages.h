#pragma once

// SupportPages: the help page, the customer service and the system's VPN
// settings, as the dialogs open them. None: nothing opens (the caller's log
// says so).
//
// InAppWebPages: an address opened in the in-app web page with its title and
// the caller's further arguments; an absent or empty address opens nothing
// and says so ("不能打开空的链接"). None: nothing opens (the caller's log says
// so).
//
// ClickTargets: a server-given click target (a banner's), followed by the
// click-target rules: its type, address and page code. None: nothing opens.

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class SupportPages {
public:
    virtual ~SupportPages() = default;
    virtual QCoro::Task<> openHelp() = 0;
    // The help page with further arguments of the in-app web page (such as
    // "onWebContentVisible"); without an override they are dropped.
    virtual QCoro::Task<> openHelpWith(QVariantMap arguments)
    {
        Q_UNUSED(arguments);
        return openHelp();
    }
    virtual QCoro::Task<> openCustomerService() = 0;
    // False when the settings could not be opened.
    virtual QCoro::Task<bool> openVpnSettings() = 0;
    // Whether this desktop has network settings to open.
    virtual bool canOpenVpnSettings() const { return true; }
};

class InAppWebPages {
public:
    virtual ~InAppWebPages() = default;
    virtual QCoro::Task<> openWebPage(std::optional<QString> url, QVariantMap arguments, QString title) = 0;
};

class ClickTargets {
public:
    virtual ~ClickTargets() = default;
    virtual void followClickTarget(int clickType, std::optional<QString> clickUrl, int clickPage) = 0;
};
