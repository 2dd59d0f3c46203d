#pragma once

// SupportPages: the help page and the customer service, as the dialogs open
// them. None: nothing opens (the caller's log says so).

#include <QCoroTask>

class SupportPages {
public:
    virtual ~SupportPages() = default;
    virtual QCoro::Task<> openHelp() = 0;
    virtual QCoro::Task<> openCustomerService() = 0;
};
