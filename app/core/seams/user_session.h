#pragma once

// The user state store as the parts below the screens use it.
//  - UserSession: the signed-in user (or guest) and the login token. The
//    composition root registers a lookup of the store in the registry. None:
//    no token is sent, a refreshed init answer is dropped, there is no user to
//    clear, and the report maps carry no user or proxy mode.
//  - UserStoreOpener: loads the stored user into the store once the
//    key-value store is open (start-up stage 1). None: the store keeps no
//    user until one is applied.

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

class UserSession {
public:
    virtual ~UserSession() = default;

    // The login token exactly as stored; empty when none.
    virtual QString token() const = 0;
    virtual bool isLogin() const = 0;
    // The user's id; absent when the user has none.
    virtual std::optional<QString> currentUid() const = 0;
    // The proxy mode kept for the current user.
    virtual qint64 selectModel() const = 0;

    // Applies the `data` of an init answer; throws when there is none (the
    // refresh has failed) or it cannot be read as one.
    virtual QCoro::Task<> applyInitData(std::optional<nlohmann::ordered_json> data) = 0;
    virtual QCoro::Task<> clearAllUserData() = 0;

    // The membership and the free-trial seconds the boost engine reads and
    // stores: not a member, no free trial and nothing stored unless the store
    // says otherwise.
    virtual bool isMember() const { return false; }
    virtual qint64 freeTrial() const { return 0; }
    virtual QCoro::Task<> updateFreeTrial(qint64 seconds)
    {
        Q_UNUSED(seconds);
        co_return;
    }
};

class UserStoreOpener {
public:
    virtual ~UserStoreOpener() = default;
    // Loads the stored user and token; once.
    virtual void openUserStore() = 0;
};
