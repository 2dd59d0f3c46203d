#pragma once

// The main tab shell and the screens in its tabs (0 home, 1 membership store,
// 2 profile), as the shell and the click targets use them.
//  - MainTabPages: the page each tab shows. None, or an empty source: the
//    shell's empty page.
//  - TabSwitcher: the shell's tab switch. Registered as a lookup of the shell's
//    controller, which is there while "/main" is up. None registered: the
//    click targets have no tab shell to go to.
//  - HomeScreen: the home screen's controller while it is registered: the
//    home bootstrap and its page becoming visible. None: only the
//    post-consent start-up runs where the home bootstrap would, and the rest
//    is skipped.
//  - StoreTab: the membership store's controller (found, and so created,
//    through its lazy registration): where the store was entered from, its
//    page shown and hidden, and its reset after a navigation. None: skipped.
//  - UnreadMessages: the message state's refresh when the profile tab shows.
//    None: skipped.
//  - ShownTab: the tab the shell shows, while the shell's controller exists
//    (it is never created for this). None: no tab is shown.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The membership store's tab.
constexpr int kStoreTab = 1;

// The page one tab shows: a QML component and its initial properties.
struct TabContent {
    QUrl source;
    QVariantMap properties;
};

class MainTabPages {
public:
    virtual ~MainTabPages() = default;
    virtual TabContent tabContent(int index) const = 0;
};

class TabSwitcher {
public:
    virtual ~TabSwitcher() = default;
    virtual QCoro::Task<> switchToTab(int index, std::optional<QString> from) = 0;
};

class HomeScreen {
public:
    virtual ~HomeScreen() = default;
    virtual QCoro::Task<> initAppInfo() = 0;
    virtual void homePageVisible() = 0;
};

class StoreTab {
public:
    virtual ~StoreTab() = default;
    virtual void setMembershipPageSource(std::optional<QString> source) = 0;
    virtual void membershipPageVisible() = 0;
    virtual void membershipPageHidden() = 0;
    virtual void resetAfterNavigation() = 0;
};

class UnreadMessages {
public:
    virtual ~UnreadMessages() = default;
    virtual QCoro::Task<> refreshOnProfileVisible() = 0;
};

class ShownTab {
public:
    virtual ~ShownTab() = default;
    virtual int shownTab() const = 0;
};
