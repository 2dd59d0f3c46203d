#pragma once

// ServiceInit: the client's bootstrap with the service as the screens use it:
// the start-up configuration (loaded with a cancel token; true when one is
// loaded; startupConfig() is the loaded one, or the built-in default before
// one loads) and whether the client is out of review, the init answer
// (applied to the user state store, asked again up to `retries` times; a
// time-out fails with the service's InitTimeoutError), whether an init answer
// is cached, the refresh of the user, and a fresh bootstrap (the guest account
// the service gives a device without a token; true when one was applied).
// isUnderReview() is true only while a loaded configuration says so; before
// one loads the client is not under review. watchStartupConfig() calls its
// callback in the context's thread, while the context lives, each time a
// start-up configuration is applied (by default: never). None: no
// configuration is loaded (not under review, and not out of it either), no
// init answer is given or cached, and no refresh runs.

#include <QCoroTask>
#include <QMetaObject>

#include <functional>
#include <optional>

class QObject;

struct InitInfo;
struct StartupConfigModel;

namespace vrel::async {
class CancelToken;
} // namespace vrel::async

class ServiceInit {
public:
    virtual ~ServiceInit() = default;
    virtual QCoro::Task<bool> loadStartupConfig(vrel::async::CancelToken token) = 0;
    virtual const StartupConfigModel &startupConfig() const = 0;
    virtual QCoro::Task<std::optional<InitInfo>> loadInitInfo(bool isForce, int retries) = 0;
    virtual bool isNotReviewing() const = 0;
    virtual bool isUnderReview() const { return !isNotReviewing(); }
    virtual bool hasCachedInitInfo() const = 0;
    virtual QCoro::Task<bool> updateUserInfo() = 0;
    virtual QCoro::Task<bool> refreshInitInfo() = 0;
    virtual QMetaObject::Connection watchStartupConfig(QObject *context, std::function<void()> changed)
    {
        Q_UNUSED(context)
        Q_UNUSED(changed)
        return {};
    }
};
