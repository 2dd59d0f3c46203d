/*
 * Gives a test its own StartupSequence and registers it as the PostConsentStartup for the test's
 * scope. Every seam the sequence calls goes through one RegistryStartupParts object, which looks
 * up the seam of that type in the DependencyRegistry on each call. A test can therefore register
 * or replace seams after the ScopedSequence is built and before a step runs. The settings and the
 * UI adapter are different: they are looked up once, when the ScopedSequence is made. When the
 * scope ends, the registration is dropped first, then the sequence and its parts.
 */
#pragma once

// ScopedSequence: a start-up sequence of its own for a test's scope (so that
// its once-per-process stages start afresh), registered as the screens'
// PostConsentStartup. Its parts are the seams the registry holds at the moment
// each step runs; a step that finds none does nothing.

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/login_entry.h"
#include "core/seams/platform.h"
#include "core/seams/service_domains.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "utils/app_settings.h"
#include "utils/ui_adapter.h"
#include "wiring/startup_sequence.h"

#include <memory>

// Implements each of the eight seam interfaces by forwarding the call to whichever seam of that
// type is registered at call time. When none is registered, the call does nothing.
class RegistryStartupParts final : public EventQueue,
                                   public UserStoreOpener,
                                   public WindowSetup,
                                   public GeoFiles,
                                   public LoginEntry,
                                   public ServiceDomains,
                                   public DeviceTracking,
                                   public PlatformSdk {
public:
    QCoro::Task<> restorePendingEvents() override
    {
        if (EventQueue *events = seam<EventQueue>())
            co_await events->restorePendingEvents();
    }
    QCoro::Task<> initEventSdk() override
    {
        if (EventQueue *events = seam<EventQueue>())
            co_await events->initEventSdk();
    }
    QCoro::Task<> flushEvents() override
    {
        if (EventQueue *events = seam<EventQueue>())
            co_await events->flushEvents();
    }
    void openUserStore() override
    {
        if (UserStoreOpener *users = seam<UserStoreOpener>())
            users->openUserStore();
    }
    QCoro::Task<> setUpDesktopWindowSetting() override
    {
        if (WindowSetup *window = seam<WindowSetup>())
            co_await window->setUpDesktopWindowSetting();
    }
    QCoro::Task<> resizeDesktopWindow(QSize preferred) override
    {
        if (WindowSetup *window = seam<WindowSetup>())
            co_await window->resizeDesktopWindow(preferred);
    }
    QCoro::Task<> checkAndUpdateGeoFilesWithCache() override
    {
        if (GeoFiles *geo = seam<GeoFiles>())
            co_await geo->checkAndUpdateGeoFilesWithCache();
    }
    void updateGeoFiles(const nlohmann::ordered_json &siteDataList) override
    {
        if (GeoFiles *geo = seam<GeoFiles>())
            geo->updateGeoFiles(siteDataList);
    }
    void startLogin(const QString &jumpFrom) override
    {
        if (LoginEntry *login = seam<LoginEntry>())
            login->startLogin(jumpFrom);
    }
    void initOneKeyLoginSdk() override
    {
        if (LoginEntry *login = seam<LoginEntry>())
            login->initOneKeyLoginSdk();
    }
    // Gives an empty string when no ServiceDomains seam is registered.
    QString apiBaseUrl() const override
    {
        const ServiceDomains *domains = seam<ServiceDomains>();
        return domains != nullptr ? domains->apiBaseUrl() : QString();
    }
    // The strings are taken by value, so they stay in the coroutine frame across the await. The
    // result is false when no ServiceDomains seam is registered.
    QCoro::Task<bool> diagnoseAndSwitch(QString message, QString failedBaseUrl, std::optional<qint64> errorCode,
                                        bool canShowBlocked) override
    {
        if (ServiceDomains *domains = seam<ServiceDomains>())
            co_return co_await domains->diagnoseAndSwitch(message, failedBaseUrl, errorCode, canShowBlocked);
        co_return false;
    }
    QCoro::Task<> initialize() override
    {
        if (ServiceDomains *domains = seam<ServiceDomains>())
            co_await domains->initialize();
    }
    QCoro::Task<> checkPrimaryRecovery() override
    {
        if (ServiceDomains *domains = seam<ServiceDomains>())
            co_await domains->checkPrimaryRecovery();
    }
    QCoro::Task<> preload(bool force) override
    {
        if (DeviceTracking *tracking = seam<DeviceTracking>())
            co_await tracking->preload(force);
    }
    QCoro::Task<> initPlatformSdk() override
    {
        if (PlatformSdk *platform = seam<PlatformSdk>())
            co_await platform->initPlatformSdk();
    }

private:
    // Returns null when nothing of that type is registered.
    template<typename Seam>
    static Seam *seam()
    {
        return DependencyRegistry::instance().find<Seam>();
    }
};

class ScopedSequence {
public:
    // _parts is declared before _sequence, so it is already built when its address goes into the
    // parts. The registration is an aliasing shared_ptr that shares ownership of the sequence
    // while viewing it as a PostConsentStartup.
    ScopedSequence()
        : _sequence(std::make_shared<StartupSequence>(parts(_parts))),
          _registration(std::shared_ptr<PostConsentStartup>(_sequence, _sequence.get()))
    {
    }
    ScopedSequence(const ScopedSequence &) = delete;
    ScopedSequence &operator=(const ScopedSequence &) = delete;

    StartupSequence *operator->() const { return _sequence.get(); }
    StartupSequence &operator*() const { return *_sequence; }

private:
    // Settings and adapter are fixed at this moment and are null if not registered then. The other
    // eight parts all point at the forwarding object.
    static StartupSequence::Parts parts(RegistryStartupParts &seams)
    {
        StartupSequence::Parts parts;
        parts.settings = DependencyRegistry::instance().find<AppSettings>();
        parts.adapter = DependencyRegistry::instance().find<UIAdapter>();
        parts.events = &seams;
        parts.users = &seams;
        parts.window = &seams;
        parts.geo = &seams;
        parts.login = &seams;
        parts.domains = &seams;
        parts.tracking = &seams;
        parts.platform = &seams;
        return parts;
    }

    RegistryStartupParts _parts;
    std::shared_ptr<StartupSequence> _sequence;
    // Declared last, so it is destroyed first: the previous PostConsentStartup answers again
    // before the sequence and its parts are destroyed.
    ScopedRegistration<PostConsentStartup> _registration;
};
