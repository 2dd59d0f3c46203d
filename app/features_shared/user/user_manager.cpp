/*
 * Keeps the current user, token, membership notice and avatar in memory, and mirrors each change
 * into the key-value store through store, which turns a false write into StoreWriteError.
 * initAppInfo loads the stored state at start-up, and updateAppInfo applies a service answer.
 * updateAppInfo is reached directly, through applyInitData, applyUnbindAnswer or signOut, and
 * works in a fixed order: popups, then user, then token, then one userStateChanged. Each coroutine
 * holds a QPointer to itself and returns after an await once the object is gone, so it never
 * touches freed members.
 */
#include "features_shared/user/user_manager.h"

#include "core/seams/popup_scheduler.h"
#include "core/seams/service_init.h"
#include "event/event_sdk.h"
#include "extension/string_extension.h"
#include "network/http_client.h"
#include "utils/agreement_key.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vpn/boost_session.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>
#include <QUrl>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// One store write; a failure ends the caller's operation.
QCoro::Task<> store(QString key, QString value, bool encrypt = false)
{
    // A false result from setString becomes a StoreWriteError that names the key. The awaiting
    // coroutine therefore stops at this write, and its later writes are never attempted.
    const bool written = co_await SPUtils::setString(key, value, encrypt);
    if (!written)
        throw StoreWriteError(key);
}

void startDetached(QCoro::Task<> task, const QString &what)
{
    // The task runs without being awaited; a failure is only logged under the given name and never
    // reaches the caller.
    vrel::async::startDetached(std::move(task), [what](std::exception_ptr e) {
        Log::e(QStringLiteral("[UserManager] ") + what + QStringLiteral(" 失败: ") + vrel::async::describeError(e));
    });
}

} // namespace

StoreWriteError::StoreWriteError(const QString &key) : std::runtime_error(("store write failed: " + key).toStdString())
{
}

UserManager::UserManager(Collaborators with, QObject *parent) : QObject(parent), _with(std::move(with)) {}

UserManager::~UserManager() = default;

bool UserManager::isLogin() const
{
    // Being signed in needs both a non-guest record (tourist equal to 0) and a non-empty token; a
    // user record without a token does not count.
    return _userInfo.tourist == 0 && !_token.isEmpty();
}

QString UserManager::uid() const
{
    return _userInfo.uid.value_or(QString());
}

bool UserManager::isMember() const
{
    return _userInfo.vip == 2;
}

bool UserManager::isBindWx() const
{
    return _userInfo.wxBind == 1;
}

UserStatus UserManager::userStatus() const
{
    // Membership wins over the guest flag. With tourist 1, vip 2 gives member and anything else
    // gives tourist. With any other tourist value, vip 2 gives member and anything else gives
    // nonMember.
    if (_userInfo.tourist == 1)
        return _userInfo.vip == 2 ? UserStatus::member : UserStatus::tourist;
    return _userInfo.vip == 2 ? UserStatus::member : UserStatus::nonMember;
}

qint64 UserManager::freeTrial() const
{
    return _userInfo.freeTrial.value_or(0);
}

bool UserManager::isAgreed() const
{
    // Any exception while reading the flag counts as not agreed.
    try {
        return SPUtils::getBool(kAgreementKey);
    } catch (...) {
        return false;
    }
}

std::optional<QString> UserManager::displayNickname() const
{
    if (!isLogin())
        return QStringLiteral("游客");
    if (_userInfo.phoneNum && !_userInfo.phoneNum->isEmpty())
        return desensitizePhoneNum(*_userInfo.phoneNum);
    if (!_userInfo.nickname)
        return std::nullopt;
    // The cut counts Unicode code points, not UTF-16 units, so a surrogate pair is never split. A
    // nickname of 13 code points keeps the first 12 and gains "...", while one of exactly 12 comes
    // back whole.
    const QList<uint> codePoints = _userInfo.nickname->toUcs4();
    if (codePoints.size() <= 12)
        return *_userInfo.nickname;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), 12) + QStringLiteral("...");
}

void UserManager::initAppInfo()
{
    try {
        // A missing or unparsable stored user leaves _userInfo as it was. Only a record that reads
        // as a UserInfo replaces it and is handed to the event SDK.
        const QString stored = SPUtils::getString(QLatin1String(kUserInfoKey));
        if (!stored.isEmpty()) {
            auto json = vrel::json::parse(stored);
            auto user = json ? UserInfo::fromJson(*json) : std::nullopt;
            if (user) {
                _userInfo = *user;
                startDetached(EventSdk::setUserInfo(_userInfo), QStringLiteral("EventSdk.setUserInfo"));
            }
        }
        // The token is read with the same true flag that updateAppInfo uses for its encrypted
        // write. An empty value keeps the current token.
        const QString token = SPUtils::getString(QLatin1String(kTokenKey), true);
        if (!token.isEmpty())
            _token = token;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[UserManager] 读取本地用户信息失败: ") + vrel::async::describeError(e));
    }
    // This is emitted even when reading threw, so bindings pick up whatever state is present once
    // loading is over.
    emit userStateChanged();
}

QCoro::Task<> UserManager::applyInitData(std::optional<Json> data)
{
    // An answer without data brings no token: the refresh has failed.
    if (!data)
        throw std::runtime_error("the init answer has no data");
    // Both a missing and an unreadable answer throw, so the caller sees a failed refresh;
    // updateAppInfo on its own would silently skip a nullopt.
    std::optional<InitInfo> info = InitInfo::fromJson(*data);
    if (!info)
        throw std::runtime_error("the init answer is not readable");
    co_await updateAppInfo(std::move(info));
}

QCoro::Task<> UserManager::applyUnbindAnswer(QPointer<UserManager> user, std::optional<Json> data, QString tag)
{
    // Unlike applyInitData, an unreadable unbind answer is only logged, never thrown.
    const std::optional<InitInfo> info = data ? InitInfo::fromJson(*data) : std::nullopt;
    if (!info) {
        Log::e(tag + QStringLiteral("解绑应答无法解析"));
        co_return;
    }
    if (user)
        co_await user->updateAppInfo(info);
}

QCoro::Task<> UserManager::updateAppInfo(std::optional<InitInfo> info, std::optional<LoginType> loginType)
{
    if (!info)
        co_return;
    // Every await below is followed by a check of self, because the manager can be destroyed while
    // a store write is pending.
    QPointer<UserManager> self(this);
    // The notice is replaced unconditionally, so an answer without one clears the previous notice.
    _vipNotice = info->vipNotice;

    if (info->popUpList) {
        if (PopupScheduler *popups = _with.popups())
            popups->filterPop(*info->popUpList);
        const QString popups = vrel::json::dump(Json(*info->popUpList));
        co_await store(QLatin1String(kActivityInfoKey), popups);
        if (self.isNull())
            co_return;
    }

    if (info->userInfo) {
        // Memory, the event SDK and the avatar check are updated before the store write, so a
        // failing write leaves them already changed. getAvatar copies the new user when it starts.
        _userInfo = *info->userInfo;
        startDetached(EventSdk::setUserInfo(_userInfo), QStringLiteral("EventSdk.setUserInfo"));
        vrel::async::startDetached(getAvatar());
        const QString userText = vrel::json::dump(_userInfo.toJson());
        co_await store(QLatin1String(kUserInfoKey), userText);
        if (self.isNull())
            co_return;
        // Only a login (a loginType given) also records the login type, and records the user as
        // the last signed-in one that getLastUserInfo reads back.
        if (loginType) {
            co_await store(QLatin1String(kLastLoginTypeKey), loginTypeDisplayName(*loginType));
            co_await store(QLatin1String(kUserInfoLastKey), userText);
            if (self.isNull())
                co_return;
        }
        // This runs after the writes, so the boost count-down is preset only once the new user has
        // been stored.
        _updateUserStatus();
    }

    // An absent or empty token keeps the current one. An answer that carries only a user therefore
    // leaves the existing token in place.
    if (info->token && !info->token->isEmpty()) {
        _token = *info->token;
        co_await store(QLatin1String(kTokenKey), _token, true);
        if (self.isNull())
            co_return;
    }
    // There is one notification after all the steps; a write that throws skips it.
    emit userStateChanged();
}

void UserManager::_updateUserStatus()
{
    BoostSession *boost = _with.boost();
    if (boost == nullptr)
        return;
    try {
        const std::optional<qint64> seconds = _userInfo.freeTrial;
        // The count-down is preset only when it is not running, so a running count-down keeps its
        // own time. An absent freeTrial presets 0.
        const bool running = boost->freeTrialCountDown().isRunning();
        Log::i(QStringLiteral("[UserManager] _updateUserStatus 更新会员免费时长 ") + numberOrNull(seconds) +
               QStringLiteral(" ｜ remainRunning:") + (running ? QStringLiteral("true") : QStringLiteral("false")));
        if (!running) {
            Log::i(QStringLiteral("[UserManager] _updateUserStatus 更新会员免费时长 ") + numberOrNull(seconds));
            boost->presetFreeTrial(seconds.value_or(0));
        }
    } catch (...) {
        // The boost's count-down is not the store's business to fail on.
    }
}

QCoro::Task<> UserManager::clearAllUserData()
{
    QPointer<UserManager> self(this);
    // The in-memory reset is synchronous and comes first, so isLogin is already false before any
    // removal completes.
    _userInfo = UserInfo{};
    _token = QStringLiteral("");
    _updateUserStatus();
    // Removing a key that is not there is no failure: the outcome is only logged.
    for (const char *key : {kUserInfoKey, kTokenKey}) {
        const bool removed = co_await SPUtils::remove(QLatin1String(key));
        if (!removed)
            Log::_log(QStringLiteral("[UserManager] 删除本地数据未成功: ") + QLatin1String(key));
    }
    // The events stored so far go out with the previous user in the
    // background (a bounded wait inside EventSdk): nobody clearing the user,
    // such as the device-limit paths, waits for that upload.
    startDetached(EventSdk::clearUserInfo(), QStringLiteral("EventSdk.clearUserInfo"));
    // The removal loop logs instead of throwing, so this signal fires whenever the manager still
    // exists.
    if (!self.isNull())
        emit userStateChanged();
}

QCoro::Task<bool> UserManager::signOut(std::optional<InitInfo> answer)
{
    QPointer<UserManager> self(this);
    co_await clearAllUserData();
    if (self.isNull())
        co_return false;
    // The answer's guest is applied only when it carries both a user and a non-empty token. An
    // answer with just one of these falls through to a fresh bootstrap.
    const bool namesGuest = answer && answer->userInfo && answer->token && !answer->token->isEmpty();
    if (namesGuest) {
        co_await updateAppInfo(std::move(answer));
        // The result is true only if the manager survived, the applied user is not a signed-in
        // one, and a token is present.
        co_return !self.isNull() && !isLogin() && !_token.isEmpty();
    }
    if (answer)
        Log::i(QStringLiteral("[UserManager] 退出应答未带游客账号，重新获取初始化信息"));
    ServiceInit *init = _with.init();
    if (init == nullptr)
        co_return false;
    // The session has ended already, whatever this request does: without a
    // guest now, the next start or the next call fetches one.
    bool refreshed = false;
    try {
        // A failed or throwing refresh is logged and counted as false. It is not rethrown, because
        // the sign-out has already happened.
        refreshed = co_await init->refreshInitInfo();
    } catch (...) {
        Log::e(QStringLiteral("[UserManager] 退出后获取游客账号失败: ") +
               vrel::async::describeError(std::current_exception()));
    }
    co_return refreshed && !self.isNull() && !_token.isEmpty();
}

QCoro::Task<> UserManager::updateFreeTrial(qint64 seconds)
{
    QPointer<UserManager> self(this);
    Json map = _userInfo.toJson();
    Log::i(QStringLiteral("更新用户免费时长 ==== ") + QString::number(seconds));
    // A negative value leaves freeTrial unchanged, but the user is still rewritten to the store
    // and the signal still fires.
    if (seconds >= 0)
        map["freeTrial"] = seconds;
    // The value goes through JSON so that only that one key changes. If the edited object no
    // longer reads as a UserInfo, the previous user is kept.
    if (auto user = UserInfo::fromJson(map))
        _userInfo = *user;
    Log::i(QStringLiteral("更新用户免费时长 ==== ") + vrel::json::dump(map));
    const QString userText = vrel::json::dump(_userInfo.toJson());
    Log::i(QStringLiteral("更新用户免费时长 ==== ") + userText);
    co_await store(QLatin1String(kUserInfoKey), userText);
    if (!self.isNull())
        emit userStateChanged();
}

QString UserManager::_modelKey() const
{
    // The key includes the uid, so each user keeps their own mode. Users without a uid all share
    // the key that ends in "null".
    return QLatin1String(kModelKeyPrefix) + (_userInfo.uid ? *_userInfo.uid : QStringLiteral("null"));
}

qint64 UserManager::selectModel() const
{
    // 2 is returned when nothing is stored under this user's key.
    return SPUtils::getInt(_modelKey(), 2);
}

QCoro::Task<bool> UserManager::updateMode(qint64 mode)
{
    co_return co_await SPUtils::setInt(_modelKey(), mode);
}

std::optional<UserInfo> UserManager::getLastUserInfo() const
{
    // This reads the record that updateAppInfo writes only when a loginType is given. An empty
    // value means there is no earlier login.
    const QString stored = SPUtils::getString(QLatin1String(kUserInfoLastKey));
    if (stored.isEmpty())
        return std::nullopt;
    auto json = vrel::json::parse(stored);
    std::optional<UserInfo> user = json ? UserInfo::fromJson(*json) : std::nullopt;
    if (!user) {
        Log::_log(QStringLiteral("[UserManager] 获取最近一次登录成功的用户信息失败: ") +
                  (json ? QStringLiteral("not a user") : QStringLiteral("not valid JSON")));
        return std::nullopt;
    }
    Log::_log(QStringLiteral("[UserManager] 获取到最近一次登录成功的用户信息: uid=") + user->uid.value_or(QString()));
    return user;
}

void UserManager::_setCachedAvatar(std::optional<QString> avatar)
{
    // Equal values emit nothing, so repeated checks with the same outcome do not retrigger
    // bindings.
    if (_cachedAvatar == avatar)
        return;
    _cachedAvatar = std::move(avatar);
    emit cachedAvatarChanged();
}

QCoro::Task<std::optional<QString>> UserManager::getAvatar()
{
    QPointer<UserManager> self(this);
    // The check works on this copy, so a user replaced during the request does not change the
    // address being tested.
    const UserInfo user = _userInfo;
    const QString avatar = user.avatar.value_or(QString());
    if (user.wxBind == 1 && !avatar.isEmpty()) {
        // Only an https address is probed; anything else counts as a probe
        // that could not be made.
        const QUrl url(avatar, QUrl::StrictMode);
        // expired stays nullopt when no probe was made or no response came back. It is true when
        // the response carries an x-errno header (name matched case-insensitively) and false for
        // any other response.
        std::optional<bool> expired;
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) {
            // A new client is built for each check.
            auto client = HttpClient::create(HttpLimits{3s, 3s, 3s});
            HttpRequest request;
            request.method = "HEAD";
            request.url = url;
            HttpOutcome outcome = co_await client->send(std::move(request));
            if (self.isNull())
                co_return std::nullopt;
            if (auto *response = std::get_if<HttpResponse>(&outcome)) {
                bool hasErrno = false;
                for (const auto &[name, value] : response->headers)
                    hasErrno = hasErrno || name.compare("x-errno", Qt::CaseInsensitive) == 0;
                expired = hasErrno;
            }
        }
        // Only a positive sign of expiry drops the avatar; a probe that could not be made keeps
        // the address.
        if (!expired) {
            Log::e(QStringLiteral("getAvatar：微信头像有效性验证失败，即将使用微信头像！"));
            _setCachedAvatar(avatar);
        } else if (*expired) {
            Log::e(QStringLiteral("getAvatar：微信头像已失效，即将使用默认头像！"));
            _setCachedAvatar(std::nullopt);
        } else {
            Log::e(QStringLiteral("getAvatar：微信头像有效，将使用微信头像！"));
            _setCachedAvatar(avatar);
        }
    } else {
        // With wxBind 1 and an empty avatar nothing is set, so the previous cached value stays.
        // With any other wxBind value, the user's avatar is taken as it is, an absent one
        // included.
        if (user.wxBind != 1)
            _setCachedAvatar(user.avatar);
        Log::e(QStringLiteral("getAvatar：最终使用头像=") + _cachedAvatar.value_or(QStringLiteral("null")));
    }
    co_return std::optional<QString>(_cachedAvatar); // a copy: co_return of a member would move it out
}

#include "moc_user_manager.cpp"
