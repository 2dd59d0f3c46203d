#pragma once

// HomeBootstrap: the home screen's start-up with the service, run once
// consent is stored (initAppInfo): the post-consent start-up, the start-up
// configuration (a loaded one schedules background node probing,
// NodeProbes), the update pre-check, the init request with its failure
// prompt, the boost's line list, the new-version dialog of the pre-check's
// model, the gift membership, the member status and the membership notices,
// the notice line, the home banners (a non-empty answer replaces them, else
// they stay), the "/main" popups and the homepage_init event. Without consent
// it does nothing. claimGiftMember() is also the home's gift entry.
//
// It keeps what the home shows of it: the notice line, the user status and
// the banners. The boost's lines, free-trial count-down and stop are the boost
// session's. Dates of the daily prompts come from the library clock, in local
// time. Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/activity/banner_model.h"
#include "features_shared/update/new_version_model.h"
#include "models/init_info.h"
#include "models/user_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class AccessLogReport;
class AppActivityService;
class AppUpdateServer;
class BoostSession;
class HttpUtils;
class MessageState;
class NetworkStatus;
class NodeProbes;
class PopupScheduler;
class PostConsentStartup;
class ServiceInit;
class TabSwitcher;
class UserManager;

class HomeBootstrap : public QObject {
    Q_OBJECT

public:
    static inline const QString kMemberEndDateKey = QStringLiteral("memberEndDialogShowDate");
    static inline const QString kMemberExpiredDateKey = QStringLiteral("memberExpiredDialogShowDate");
    static inline const QString kInitRetryFlag = QStringLiteral("init");
    static inline const QString kGiftClaimPath = QStringLiteral("/s/v1/free/get");

    struct Parts {
        // The user's state; none: a guest.
        UserManager *users = nullptr;
        // The start-up's post-consent stage; none: it does not run here.
        PostConsentStartup *startup = nullptr;
        // Background node probing; none: none is scheduled.
        NodeProbes *probes = nullptr;
        // Whether there is a network; none: a network is taken to be there.
        NetworkStatus *network = nullptr;
        // The "/main" popups; none: none show.
        PopupScheduler *popups = nullptr;
        // The access-log report's check; none: no check.
        AccessLogReport *accessLog = nullptr;
        // The bootstrap: the start-up configuration, the init request and the
        // user refresh of a gift; none: no configuration, no init answer (the
        // failure prompt) and no refresh.
        ServiceInit *init = nullptr;
        // The update pre-check and its dialog; none: no update.
        AppUpdateServer *updates = nullptr;
        // The home banners; none: the banners stay.
        AppActivityService *activity = nullptr;
        // The service API the gift is claimed through; none: no claim.
        HttpUtils *api = nullptr;
        // The main shell's tabs (the store after a membership notice), asked
        // at each use: the shell comes and goes.
        Lookup<TabSwitcher> tabs;
        // The message store whose unread totals a start-up refreshes, asked
        // at each use; none: no refresh.
        Lookup<MessageState> messages;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    HomeBootstrap(BoostSession &session, Parts parts, QObject *parent = nullptr);

    QCoro::Task<> initAppInfo(bool isForce);
    QCoro::Task<> claimGiftMember(qint64 giftTime);

    QString noticeText() const { return _noticeText; }
    UserStatus userStatus() const { return _userStatus; }
    const std::vector<BannerModel> &bannerList() const { return _bannerList; }

signals:
    void noticeTextChanged();
    void userStatusChanged();
    void bannerListChanged();
    // The user's membership or free trial may show differently now.
    void infoCardChanged();

private:
    friend class HomeControllerTestAccess;

    // True when the init request gave an answer (or none was due without
    // consent).
    QCoro::Task<bool> _runAppInfo(bool isForce);
    QCoro::Task<std::optional<InitInfo>> _init(std::optional<NewVersionModel> update, bool isForce);
    QCoro::Task<> _showMemberEndOrExpiredTipsDialog(InitInfo info);
    QCoro::Task<> _checkMemberStatus(InitInfo info);
    QCoro::Task<> _handleGiftMember(InitInfo info);
    void _setNoticeText(QString text);
    void _setUserStatus(UserStatus status);

    BoostSession &_session;
    Parts _parts;
    UserStatus _userStatus;
    bool _isClaimingGift = false;
    QString _noticeText;
    std::vector<BannerModel> _bannerList;
};
