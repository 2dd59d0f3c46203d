#pragma once

// UserManager: who is using the client. Holds the current user as the service
// describes it, the login token, the membership notice and the avatar to show;
// one per process, built by the composition root and found by type in the
// dependency registry. It loads the stored user and token at start-up stage 1
// (UserStoreLoad), persists every change
// and is written only through updateAppInfo, clearAllUserData,
// updateFreeTrial and updateMode. The token is stored encrypted.
//
// It is the one owner of the login token: the parts below the screens (the
// service API client, the bootstrap, the report maps) reach it as the
// registry's UserSession. The composition root hands it its collaborators,
// each asked at its use (the root builds them after the store): a new
// answer's popups go to the PopupScheduler, the boost's free-trial count-down
// (BoostSession) is preset from a new user when it is not running, and a
// sign-out without a guest asks the bootstrap (ServiceInit) for one. None:
// that step is left out.
//
// Store writes are awaited in order; a failing write ends the operation at
// that step (StoreWriteError) with the in-memory state already changed.
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/user_session.h"
#include "models/init_info.h"
#include "models/login_type.h"
#include "models/user_info.h"
#include "models/user_status.h"
#include "models/vip_notice.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class BoostSession;
class PopupScheduler;
class ServiceInit;

class StoreWriteError : public std::runtime_error {
public:
    explicit StoreWriteError(const QString &key);
};

class UserManager : public QObject, public UserSession {
    Q_OBJECT
    Q_PROPERTY(bool isLogin READ isLogin NOTIFY userStateChanged)
    Q_PROPERTY(bool isMember READ isMember NOTIFY userStateChanged)
    Q_PROPERTY(bool isBindWx READ isBindWx NOTIFY userStateChanged)
    Q_PROPERTY(QString uid READ uid NOTIFY userStateChanged)
    Q_PROPERTY(QString displayNickname READ displayNicknameText NOTIFY userStateChanged)
    Q_PROPERTY(qint64 freeTrial READ freeTrial NOTIFY userStateChanged)
    Q_PROPERTY(int userStatus READ userStatusValue NOTIFY userStateChanged)
    Q_PROPERTY(QString vipTimeText READ vipTimeText NOTIFY userStateChanged)
    Q_PROPERTY(QString cachedAvatar READ cachedAvatarText NOTIFY cachedAvatarChanged)

public:
    using Json = nlohmann::ordered_json;

    static constexpr const char *kUserInfoKey = "user_info";
    static constexpr const char *kTokenKey = "token";
    static constexpr const char *kUserInfoLastKey = "user_info_last";
    static constexpr const char *kLastLoginTypeKey = "user_last_login_type";
    static constexpr const char *kActivityInfoKey = "activity_info";
    static constexpr const char *kModelKeyPrefix = "current_model_";

    struct Collaborators {
        Lookup<PopupScheduler> popups;
        Lookup<BoostSession> boost;
        Lookup<ServiceInit> init;
    };

    // Empty user, empty token, no notice, no avatar.
    explicit UserManager(Collaborators with, QObject *parent = nullptr);
    ~UserManager() override;

    const UserInfo &userInfo() const { return _userInfo; }
    QString token() const override { return _token; }
    const std::optional<VipNotice> &vipNotice() const { return _vipNotice; }
    const std::optional<QString> &cachedAvatar() const { return _cachedAvatar; }

    bool isLogin() const override;
    QString uid() const;
    bool isMember() const override;
    bool isBindWx() const;
    UserStatus userStatus() const;
    qint64 freeTrial() const override;
    bool isAgreed() const;
    // "游客" when not signed in; else the masked phone number, else the
    // nickname cut to 12 characters and "..."; absent when there is none.
    std::optional<QString> displayNickname() const;

    // Loads the stored user and token.
    void initAppInfo();
    QCoro::Task<> updateAppInfo(std::optional<InitInfo> info, std::optional<LoginType> loginType = std::nullopt);
    // An answer that carries the user's new state (an unbinding) applied with
    // `user`'s updateAppInfo (none: dropped); an answer that does not read as one only writes the error
    // line "<tag>解绑应答无法解析".
    static QCoro::Task<> applyUnbindAnswer(QPointer<UserManager> user, std::optional<Json> data, QString tag);
    // The user and token go at once; the upload of the events stored under
    // that user goes on in the background (EventSdk::clearUserInfo).
    QCoro::Task<> clearAllUserData() override;
    // Ends the signed-in session on this device whatever the service
    // answered (a logout, an account deletion): the stored user and token go
    // first; then the answer's guest is applied when it names a user and a
    // token, else a fresh bootstrap (ServiceInit) fetches one; a bootstrap
    // that fails or times out leaves the device without a user until the
    // next one. True when a guest is in place afterwards.
    QCoro::Task<bool> signOut(std::optional<InitInfo> answer);
    QCoro::Task<> updateFreeTrial(qint64 seconds) override;
    qint64 selectModel() const override;
    QCoro::Task<bool> updateMode(qint64 mode);
    std::optional<UserInfo> getLastUserInfo() const;
    QCoro::Task<std::optional<QString>> getAvatar();

    // UserSession.
    std::optional<QString> currentUid() const override { return _userInfo.uid; }
    QCoro::Task<> applyInitData(std::optional<Json> data) override;

signals:
    void userStateChanged();
    void cachedAvatarChanged();

private:
    QString displayNicknameText() const { return displayNickname().value_or(QString()); }
    int userStatusValue() const { return static_cast<int>(userStatus()); }
    QString vipTimeText() const { return _userInfo.formatVipTime(); }
    QString cachedAvatarText() const { return _cachedAvatar.value_or(QString()); }

    void _updateUserStatus();
    void _setCachedAvatar(std::optional<QString> avatar);
    QString _modelKey() const;

    Collaborators _with;
    UserInfo _userInfo;
    QString _token;
    std::optional<VipNotice> _vipNotice;
    std::optional<QString> _cachedAvatar;
};

// The start-up's UserStoreOpener: loads the stored user into the store, once.
class UserStoreLoad final : public UserStoreOpener {
public:
    explicit UserStoreLoad(UserManager &users) : _users(users) {}
    void openUserStore() override
    {
        if (std::exchange(_loaded, true))
            return;
        _users.initAppInfo();
    }

private:
    UserManager &_users;
    bool _loaded = false;
};
