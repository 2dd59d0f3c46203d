#pragma once

// InitUtils: the post-consent start-up as the screens start it, on the
// registry's PostConsentStartup (the composition root's start-up sequence,
// wiring/startup_sequence.h); without one nothing runs.

#include <QCoroTask>

class InitUtils {
public:
    InitUtils() = delete;

    static QCoro::Task<> initAfterAgreement();
};
