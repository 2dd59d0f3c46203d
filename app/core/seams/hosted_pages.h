#pragma once

// HostedPages: the service's hosted pages as the embedded browser and the
// in-app web page need them: the help page's address on the active web origin
// and whether an address is one of the fixed hosted static pages. None: no
// address is the help page and none is a static page (so no origin switch).

#include <QString>

class HostedPages {
public:
    virtual ~HostedPages() = default;
    virtual QString helpPageUrl() const = 0;
    virtual bool isStaticPage(const QString &address) const = 0;
};
