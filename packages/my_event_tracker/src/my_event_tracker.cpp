/*
 * A static facade over a process-wide State that holds the current EventTrackerImpl and a
 * preInitialized flag. preInit must finish opening the store before init or trackEvent are
 * accepted. Flush and user-info calls do nothing when no implementation exists. use swaps the
 * whole State and returns the previous one.
 */
#include "my_event_tracker/my_event_tracker.h"

#include <stdexcept>

namespace {

std::shared_ptr<MyEventTracker::State> &currentState()
{
    // The state is created on first use and returned by reference, so use can replace it.
    static std::shared_ptr<MyEventTracker::State> state = std::make_shared<MyEventTracker::State>();
    return state;
}

} // namespace

std::shared_ptr<MyEventTracker::State> MyEventTracker::state()
{
    return currentState();
}

std::shared_ptr<MyEventTracker::State> MyEventTracker::use(std::shared_ptr<State> state)
{
    auto previous = currentState();
    // Passing null installs a fresh empty State, so state() never yields null.
    currentState() = state ? std::move(state) : std::make_shared<State>();
    return previous;
}

QCoro::Task<> MyEventTracker::preInit(TrackerConfig config)
{
    auto current = state();
    auto core = std::make_shared<EventTrackerImpl>(std::move(config));
    // The new implementation replaces any old one before its store is opened.
    current->_impl = core;
    current->preInitialized = false;
    co_await core->openStore();
    // The flag is set only if no later preInit replaced this core while the store was opening.
    if (current->_impl == core)
        current->preInitialized = true;
}

QCoro::Task<> MyEventTracker::init(std::shared_ptr<MyDeviceInfoProvider> provider)
{
    auto current = state();
    // Calling init or trackEvent before preInit has completed throws std::runtime_error.
    if (!current->preInitialized || !current->_impl)
        throw std::runtime_error("请先在协议同意前先调用 preInit 方法进行预初始化！");
    auto core = current->_impl;
    co_await core->init(std::move(provider));
}

void MyEventTracker::trackEvent(const QString &eventName, std::optional<QString> eventDesc,
                                std::optional<bool> isImmediateReport, std::optional<Json> params)
{
    auto core = state()->_impl;
    if (!core || !state()->preInitialized)
        throw std::runtime_error("请先在协议同意前先调用 preInit 方法进行预初始化！");
    core->trackEvent(eventName, std::move(eventDesc), isImmediateReport, std::move(params));
}

QCoro::Task<> MyEventTracker::flushEvents()
{
    auto core = state()->_impl;
    if (core)
        co_await core->flushEvents();
}

void MyEventTracker::setUserInfo(Json userInfo)
{
    if (auto core = state()->_impl)
        core->setUserInfo(std::move(userInfo));
}

void MyEventTracker::clearUserInfo()
{
    if (auto core = state()->_impl)
        core->clearUserInfo();
}
