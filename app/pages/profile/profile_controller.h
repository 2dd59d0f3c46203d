#pragma once

// ProfileController: the profile tab ("我的", tab 2 of "/main"). It holds no
// state of its own: everything shown comes from UserManager and is announced
// again whenever the user, the membership notice, the token or the cached
// avatar change. Registered lazily by the "/main" binding; created when the
// tab is first shown (or when the home rating flow looks it up).
//
// The menu lists four cards of entries. An entry whose screen this client
// does not have (the order history, the refund screens) is listed only when
// the route table has its route, and a card without entries is left out; the
// membership card's buy button likewise shows only when the store route
// exists. Each entry reports its usage event
// (where it has one) before it navigates.
//
// Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/message/message_state.h"
#include "models/user_info.h"
#include "models/vip_notice.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

class LoginEntry;
class MembershipStore;
class StoreRecords;
class SupportPages;
class UserManager;

class ProfileController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main route")
    Q_PROPERTY(bool isLogin READ isLogin NOTIFY userChanged)
    Q_PROPERTY(bool isMember READ isMember NOTIFY userChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(QString uid READ uid NOTIFY userChanged)
    // The cached avatar's address; empty when there is none.
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY userChanged)
    Q_PROPERTY(QString memberDescText READ memberDescText NOTIFY userChanged)
    // "续费" for a member, else "开通".
    Q_PROPERTY(QString memberButtonText READ memberButtonText NOTIFY userChanged)
    Q_PROPERTY(bool canBuy READ canBuy CONSTANT)
    // The cards of the menu: lists of {key, label, icon, badge} maps.
    Q_PROPERTY(QVariantList menu READ menu CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(MessageState *messageState READ messageState CONSTANT)

public:
    // The entries' keys (what tapEntry takes).
    static inline const QString kMessages = QStringLiteral("messages");
    static inline const QString kOrders = QStringLiteral("orders");
    static inline const QString kRefundApply = QStringLiteral("refundApply");
    static inline const QString kRefundRecord = QStringLiteral("refundRecord");
    static inline const QString kShare = QStringLiteral("share");
    static inline const QString kRedemption = QStringLiteral("redemption");
    static inline const QString kNetwork = QStringLiteral("network");
    static inline const QString kFeedback = QStringLiteral("feedback");
    static inline const QString kHelp = QStringLiteral("help");
    static inline const QString kSettings = QStringLiteral("settings");

    // Routes of screens that are not part of every build.

    static inline const QString kShareText =
        QStringLiteral("给你推荐我正在用的加速器，可以加速国外游戏、应用、网站，免费体验，没广告，没套路，你试试");

    struct Entry {
        QString key;
        QString label;
        QString icon;       // asset name under assets/svg/
        bool badge = false; // the message count follows the label
    };

    struct Parts {
        // The user state the tab shows; none: a guest.
        UserManager *users = nullptr;
        // The way into a login; none: the head's login does nothing.
        LoginEntry *login = nullptr;
        // The store; none: the store page is pushed as it is.
        MembershipStore *store = nullptr;
        // The store's refund requests; none: the refund entry does nothing.
        StoreRecords *records = nullptr;
        // The help page; none: nothing opens.
        SupportPages *support = nullptr;
        // The message store of "/main" the badge shows, asked at each use.
        Lookup<MessageState> messages;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit ProfileController(Parts parts, QObject *parent = nullptr);

    void onInit() override;

    // The membership card's text: the notice (type 2: the end time; type 3:
    // expired, with the days unless counted in hours or minutes) wins over
    // the membership itself.
    static QString memberDescText(const std::optional<VipNotice> &notice, const UserInfo &user);
    // The cards of entries this build can open, in order.
    static std::vector<std::vector<Entry>> menuCards();
    // The recommendation text with the download landing address.
    static QString shareText();

    bool isLogin() const;
    bool isMember() const;
    QString displayName() const;
    QString uid() const;
    QString avatarUrl() const;
    QString memberDescText() const;
    QString memberButtonText() const;
    bool canBuy() const;
    QVariantList menu() const;
    QString versionText() const;
    MessageState *messageState() const;

    // The head, the name row's button "去登录": a login from "my_page" for a
    // guest; nothing while signed in.
    Q_INVOKABLE void handleLogin();
    // The account line: copies the uid and shows "复制成功".
    Q_INVOKABLE void copyUid();
    // The membership card's button: consent, then the store as a pushed page
    // (the registry's MembershipStore, with the source "mine_vip").
    Q_INVOKABLE void tapBuy();
    QCoro::Task<> onBuyVIP();
    // A menu entry by its key.
    Q_INVOKABLE void tapEntry(const QString &key);
    void share();
    // The refund entry: the latest request and the eligibility at once, under
    // the loading overlay; then the latest request's detail, or the form with
    // the eligibility when there is none (a failure: its message).
    QCoro::Task<> applyRefund();
    // The home rating flow's jump: this platform has no app store.
    void jumpToAppStore();

signals:
    void userChanged();

private:
    Parts _parts;
};
