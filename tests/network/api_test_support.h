#pragma once

// Helpers of the service API tests: a captured log, a store in memory with the
// log switch on, a device identity with fixed answers, stand-ins for the
// seams the client reaches through the registry (the user, the domains).
// Everything installed here is put back when it goes out of scope. The
// *TestAccess classes drive the clients' own steps. (Tasks and the event
// loop: support/async_support.h.)

#include "core/seams/service_domains.h"
#include "core/seams/user_session.h"
#include "fakes/fake_service.h"
#include "network/encrypt_interceptor.h"
#include "network/http_utils.h"
#include "network/http_utils_no_encrypt.h"
#include "support/async_support.h"
#include "support/log_capture.h"
#include "support/seam_fakes.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

class HttpUtilsTestAccess {
public:
    static ApiResponse<Json> parseUpLoadResponse(const HttpResponse &response)
    {
        return HttpUtils::_parseUpLoadResponse(response);
    }
};

class HttpUtilsNoEncryptTestAccess {
public:
    static ApiResponse<Json> parseResponse(const HttpResponse &response)
    {
        return HttpUtilsNoEncrypt::_parseResponse(response);
    }
};

class EncryptInterceptorTestAccess {
public:
    static QString formatJson(const QString &text) { return EncryptInterceptor::_formatJson(text); }
};

// A store in memory; the log switch on unless told otherwise.
class ScopedMemoryStore {
public:
    explicit ScopedMemoryStore(bool recordLog = true)
    {
        SPStore::Opener offline = []() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
            throw StoreError("offline");
            co_return std::shared_ptr<PreferencesStore>{};
        };
        auto store = std::make_shared<SPStore>(offline);
        store->setMemoryOnly();
        _registration = SeamRegistration(DependencyRegistry::instance(),
                                         DependencyRegistry::instance().provide<SPStore>(std::move(store)));
        runSync(SPUtils::setBool(QStringLiteral("record_log"), recordLog));
    }

private:
    SeamRegistration _registration;
};

class FixedPlatform : public DevicePlatform {
public:
    QString osProductName() override { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); }
    QString uniqueDeviceId() override { return QStringLiteral("machine-id-1"); }
    QCoro::Task<PackageInfo> packageInfo() override
    {
        co_return PackageInfo{QStringLiteral("VrelPellora"), QStringLiteral("com.vrel.pellora"),
                              QStringLiteral("1.12.1"), QStringLiteral("201")};
    }
    std::set<NetworkTransport> currentTransports() override { return {NetworkTransport::Ethernet}; }
};

class ScopedFixedIdentity {
public:
    ScopedFixedIdentity() : _registration(std::make_shared<DeviceIdentity>(std::make_shared<FixedPlatform>())) {}

    static Json publicInfo() { return runSync(DeviceUtils::getPublicInfo()); }

private:
    ScopedRegistration<DeviceIdentity> _registration;
};

// The user state store: a token, refreshed from the `token` of an init answer.
// `session` is what the registry gets.
struct TestUser {
    QString token;
    int updates = 0;
    int clears = 0;
    std::vector<QString> *journal = nullptr;

    struct Session final : UserSession {
        explicit Session(TestUser *user) : user(user) {}
        TestUser *user;

        QString token() const override { return user->token; }
        bool isLogin() const override { return !user->token.isEmpty(); }
        std::optional<QString> currentUid() const override { return std::nullopt; }
        qint64 selectModel() const override { return 0; }
        QCoro::Task<> applyInitData(std::optional<Json> info) override
        {
            ++user->updates;
            if (info && info->is_object() && info->contains("token"))
                user->token = QString::fromStdString((*info)["token"].get<std::string>());
            co_return;
        }
        QCoro::Task<> clearAllUserData() override
        {
            ++user->clears;
            user->token.clear();
            if (user->journal)
                user->journal->push_back(QStringLiteral("clear"));
            co_return;
        }
    } session{this};
};

// The domain manager: an active origin and a scripted diagnosis.
struct TestDomains final : ServiceDomains {
    struct Diagnosis {
        QString message;
        QString failedBaseUrl;
        std::optional<qint64> errorCode;
        bool canShowBlocked = true;
    };
    mutable QString active;
    // When set, a diagnosis switches to it and answers true.
    std::optional<QString> switchTo;
    // When set, the active origin moves there right after it is first taken.
    mutable std::optional<QString> moveAfterTake;
    std::vector<Diagnosis> diagnoses;

    QString apiBaseUrl() const override
    {
        const QString taken = active;
        if (moveAfterTake)
            active = *std::exchange(moveAfterTake, std::nullopt);
        return taken;
    }
    QCoro::Task<bool> diagnoseAndSwitch(QString message, QString failed, std::optional<qint64> code,
                                        bool canShowBlocked) override
    {
        diagnoses.push_back({message, failed, code, canShowBlocked});
        if (!switchTo)
            co_return false;
        active = *switchTo;
        co_return true;
    }
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> checkPrimaryRecovery() override { co_return; }
};
