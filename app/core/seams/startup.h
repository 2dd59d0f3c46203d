#pragma once

// The library's start-up as the screens start it.
//  - PostConsentStartup: the initialisation after consent, run once per
//    process; a caller that comes while it runs awaits the same run and
//    shares its outcome. The composition root's start-up sequence is the one.
//    None: nothing runs.

#include <QCoroTask>

class PostConsentStartup {
public:
    virtual ~PostConsentStartup() = default;
    virtual QCoro::Task<> initAfterAgreement() = 0;
};
