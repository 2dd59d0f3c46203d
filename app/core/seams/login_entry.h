#pragma once

// LoginEntry: the one entry to a login, and the one-key login set-up after
// consent. None: no login starts (a caller that was asked for one says so in
// its log), and nothing is set up.

#include <QString>

class LoginEntry {
public:
    virtual ~LoginEntry() = default;
    // `jumpFrom`: where the login was asked for; empty by default.
    virtual void startLogin(const QString &jumpFrom) = 0;
    virtual void initOneKeyLoginSdk() = 0;
};
