/*
 * Holds the popup queues of each page and maps between popups, routes and pages. addPop keeps each
 * queue sorted by priority, either inserting at the right place or appending and stable-sorting,
 * depending on the direction used last on that page. removeShown and clearAll take popups out, and
 * only membership changes are signalled.
 */
#include "features_shared/popup/app_pop_service.h"

#include "routes/route_names.h"
#include "utils/log.h"

#include <algorithm>

PopPage pageOfPopup(const PopUpModel &popup)
{
    // A showPage of 1 or a missing one maps to home, 2 maps to membership, and any other value
    // maps to profile.
    const qint64 page = popup.showPage.value_or(1);
    if (page == 1)
        return PopPage::home;
    if (page == 2)
        return PopPage::membership;
    return PopPage::profile;
}

PopPage pageOfRoute(const QString &route)
{
    // Only the exact routes "/main" and "/membership" match; every other route reads the profile
    // queue.
    if (route == QLatin1String("/main"))
        return PopPage::home;
    if (route == QLatin1String("/membership"))
        return PopPage::membership;
    return PopPage::profile;
}

QString routeOfPage(PopPage page)
{
    switch (page) {
    case PopPage::home:
        return RouteNames::main;
    case PopPage::membership:
        return RouteNames::membership;
    case PopPage::profile:
        break;
    }
    return RouteNames::profileTab;
}

AppPopService::AppPopService(QObject *parent) : QObject(parent) {}

const PopQueue &AppPopService::queue(PopPage page) const
{
    // The const_cast only reuses the non-const switch; nothing is modified.
    return const_cast<AppPopService *>(this)->_queue(page);
}

PopQueue &AppPopService::_queue(PopPage page)
{
    switch (page) {
    case PopPage::home:
        return _home;
    case PopPage::membership:
        return _membership;
    case PopPage::profile:
        break;
    }
    return _profile;
}

void AppPopService::_changed(PopPage page)
{
    if (page == PopPage::membership)
        emit membershipPopListChanged(_membership);
}

void AppPopService::addHomePop(PopUpRef popup, bool ascending)
{
    addPop(PopPage::home, std::move(popup), ascending);
}

void AppPopService::addMembershipPop(PopUpRef popup, bool ascending)
{
    addPop(PopPage::membership, std::move(popup), ascending);
}

void AppPopService::addProfilePop(PopUpRef popup, bool ascending)
{
    addPop(PopPage::profile, std::move(popup), ascending);
}

bool &AppPopService::_ascending(PopPage page)
{
    switch (page) {
    case PopPage::home:
        return _homeAscending;
    case PopPage::membership:
        return _membershipAscending;
    case PopPage::profile:
        break;
    }
    return _profileAscending;
}

void AppPopService::addPop(PopPage page, PopUpRef popup, bool ascending)
{
    PopQueue &queue = _queue(page);
    bool &order = _ascending(page);
    // The comparison is strict, so equal priorities never come before each other. Under
    // upper_bound and stable_sort this keeps them in the order they were added.
    const auto before = [ascending](const PopUpRef &a, const PopUpRef &b) {
        const qint64 left = a->priority.value_or(0);
        const qint64 right = b->priority.value_or(0);
        return ascending ? left < right : left > right;
    };
    // Example: a descending queue [5, 3, 3] that gets a 3 descending takes it after both 3s: [5,
    // 3, 3, 3]. A 3 added ascending is appended and the whole queue is re-sorted: [3, 3, 3(new),
    // 5].
    if (order == ascending || queue.empty()) {
        // Appending and a stable sort would put it after every popup that
        // does not come after it: the upper bound.
        queue.insert(std::upper_bound(queue.begin(), queue.end(), popup, before), std::move(popup));
    } else {
        queue.push_back(std::move(popup));
        std::stable_sort(queue.begin(), queue.end(), before);
    }
    // The direction is remembered per page, so the next add with the same flag can insert
    // directly.
    order = ascending;
    _changed(page);
    if (page == PopPage::membership)
        Log::i(QStringLiteral("[AppPopService] 会员页弹窗+1，popListSize=") + QString::number(queue.size()));
}

bool AppPopService::removeImmediatePop(const PopUpRef &popup)
{
    auto it = std::find(_immediate.begin(), _immediate.end(), popup);
    if (it == _immediate.end())
        return false;
    _immediate.erase(it);
    return true;
}

bool AppPopService::removeShown(PopPage page, const PopUpRef &popup)
{
    PopQueue &queue = _queue(page);
    // The first search is by pointer. The second is by id, or by PopUpModel equality when the
    // shown popup has no id. Only the first match is removed.
    auto it = std::find(queue.begin(), queue.end(), popup);
    if (it == queue.end()) {
        it = std::find_if(queue.begin(), queue.end(), [&popup](const PopUpRef &queued) {
            return popup->id ? queued->id == popup->id : *queued == *popup;
        });
    }
    if (it == queue.end())
        return false;
    queue.erase(it);
    _changed(page);
    return true;
}

void AppPopService::clearAll()
{
    _immediate.clear();
    _home.clear();
    _membership.clear();
    // Fires even when the membership queue was already empty.
    _changed(PopPage::membership);
    _profile.clear();
}

#include "moc_app_pop_service.cpp"
