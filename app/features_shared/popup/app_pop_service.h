#pragma once

// AppPopService: the popup queue store. The composition root holds the
// process's one, the popup scheduler's; tests make their own.
//  - popList: the list of the last filtering as delivered (nullopt before the
//    first);
//  - one queue per page: home ("/main"), membership ("/membership") and
//    profile (any other route); the membership queue is observable: every
//    append, sort, removal and clearing emits membershipPopListChanged with
//    the new contents;
//  - immediatePopList: popups of trigger timing 5 set aside by the scheduler.
// The add operations append and then sort the whole queue by priority
// (missing = 0), highest first or, with `ascending`, lowest first; the sort is
// stable, so popups of equal priority keep the order they were appended in.
// A queue already in the asked order takes the popup at its place (after
// those of equal priority) instead of being sorted again; only a change of
// direction sorts it whole. Main thread only.

#include "features_shared/popup/pop_up_model.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

using PopQueue = std::vector<PopUpRef>;

enum class PopPage { home, membership, profile };

// The page whose queue receives `popup` (its showPage).
PopPage pageOfPopup(const PopUpModel &popup);
// The page whose queue a route shows.
PopPage pageOfRoute(const QString &route);
// The route of a page ("/main", "/membership", "/profile").
QString routeOfPage(PopPage page);

class AppPopService : public QObject {
    Q_OBJECT

public:
    explicit AppPopService(QObject *parent = nullptr);

    const std::optional<PopQueue> &popList() const { return _popList; }
    void setPopList(std::optional<PopQueue> list) { _popList = std::move(list); }

    const PopQueue &homePopList() const { return _home; }
    const PopQueue &membershipPopList() const { return _membership; }
    const PopQueue &profilePopList() const { return _profile; }
    const PopQueue &immediatePopList() const { return _immediate; }
    const PopQueue &queue(PopPage page) const;

    void addHomePop(PopUpRef popup, bool ascending);
    void addMembershipPop(PopUpRef popup, bool ascending);
    void addProfilePop(PopUpRef popup, bool ascending);
    void addPop(PopPage page, PopUpRef popup, bool ascending);

    void addImmediatePop(PopUpRef popup) { _immediate.push_back(std::move(popup)); }
    // False when `popup` (this object) is not set aside.
    bool removeImmediatePop(const PopUpRef &popup);

    // Takes a shown popup out of its page's queue: this object, or, when the
    // queue was refilled since it opened, the first popup of the same identity
    // (the same id; without an id, the same record). False when neither is
    // there.
    bool removeShown(PopPage page, const PopUpRef &popup);

    // Empties the immediate, home, membership and profile queues, in that
    // order; popList stays for the caller to replace.
    void clearAll();

signals:
    void membershipPopListChanged(const PopQueue &list);

private:
    PopQueue &_queue(PopPage page);
    void _changed(PopPage page);

    // Whether a page queue's order is lowest first.
    bool &_ascending(PopPage page);

    std::optional<PopQueue> _popList;
    PopQueue _immediate;
    PopQueue _home;
    PopQueue _membership;
    PopQueue _profile;
    bool _homeAscending = false;
    bool _membershipAscending = false;
    bool _profileAscending = false;
};
