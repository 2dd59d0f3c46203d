#pragma once

// SettingsController ("/settings"): the account entries of a signed-in user,
// the four hosted documents, the version row with the manual update check,
// the login or logout button, the filing footer and the hidden developer gate
// on the filing line.
//
//  - The rows and the button follow UserManager::isLogin as it changes.
//  - hasNewVersion is the stored "version_update" flag, read when the screen
//    opens (after the entry's check) and after each manual check.
//  - logout: the confirmation "确认退出"; on "确认" a boost that is then
//    connected or starting is stopped first and the stop awaited, then the
//    logout request goes out; its success ends the session on this device whatever the answer
//    holds (UserManager::signOut: the answer's guest, else a fresh guest from
//    the bootstrap), refreshes the unread messages and leaves the screen.
//  - The hidden gate: five taps on the filing line within 3 whole seconds of
//    the series' first tap open the input dialog; the developer access code
//    (a setting) opens the developer tools when that screen exists.
//
// The input dialog belongs to the page: the controller asks for it
// (inputDialogOpen) and the page answers through finishInput. Time comes from
// the library clock. Main thread only; answers that arrive after the screen
// closed change nothing on it.

#include "core/dependency_registry.h"
#include "features_shared/login/login_manager.h"
#include "vrel_async/completion.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>
#include <optional>

class SettingsController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings route")
    Q_PROPERTY(bool isLogin READ isLogin NOTIFY isLoginChanged)
    Q_PROPERTY(bool hasNewVersion READ hasNewVersion NOTIFY hasNewVersionChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString filingNumber READ filingNumber CONSTANT)
    Q_PROPERTY(QString filingQueryUrl READ filingQueryUrl CONSTANT)
    Q_PROPERTY(QString ownershipNotice READ ownershipNotice CONSTANT)
    Q_PROPERTY(bool inputDialogOpen READ inputDialogOpen NOTIFY inputDialogOpenChanged)

public:
    // How long a series of taps on the filing line may last, in whole seconds.
    static constexpr qint64 kRecordTapSeconds = 3;
    static constexpr int kRecordTaps = 5;

    struct Parts {
        // What a logout and a guest's login from here work with: the user's
        // state and the session a logout ends (none: a guest whose logout
        // fails), the boost a logout stops first, the store whose packages
        // and the message store whose unread totals a logout refreshes
        // (none of these: nothing to stop or refresh).
        LoginParts login;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit SettingsController(Parts parts, QObject *parent = nullptr);
    ~SettingsController() override;

    void onInit() override;
    void onClose() override;

    bool isLogin() const;
    bool hasNewVersion() const { return _hasNewVersion; }
    QString versionText() const;
    QString filingNumber() const;
    QString filingQueryUrl() const;
    QString ownershipNotice() const;
    bool inputDialogOpen() const { return static_cast<bool>(_input); }
    int recordTapCount() const { return _recordTapCount; }

    // With `isInit` false: the version row's event and the update check
    // (done when its dialog or toast is; one that is already running is
    // waited for, not repeated); always: the dot from the stored flag.
    QCoro::Task<> checkUpdate(bool isInit = false);
    // The confirmation; its "确认" runs the logout (not awaited).
    void logout();
    // The logout itself; a boost that is connected or starting now is
    // stopped first.
    QCoro::Task<> performLogout();
    QCoro::Task<> onRecordTap();
    // The page's input dialog: the entered text, or none for "取消".
    QCoro::Task<std::optional<QString>> showInputDialog();

    // A boost that a logout must stop: connected, or starting.
    bool boostNeedsStop() const;

    Q_INVOKABLE void openAccount();
    Q_INVOKABLE void openDevices();
    Q_INVOKABLE void navigateToUserAgreement();
    Q_INVOKABLE void navigateToPrivacyPolicy();
    Q_INVOKABLE void navigateToPersonalInformation();
    Q_INVOKABLE void navigateToThirdPartyService();
    Q_INVOKABLE void openFilingQuery();
    Q_INVOKABLE void tapVersion();
    Q_INVOKABLE void logIn();
    Q_INVOKABLE void tapLogout() { logout(); }
    Q_INVOKABLE void recordTap();
    // The input dialog closed: "确定" with its text, or "取消".
    Q_INVOKABLE void finishInput(bool confirmed, const QString &text);

signals:
    void isLoginChanged();
    void hasNewVersionChanged();
    void inputDialogOpenChanged();

private:
    void _setHasNewVersion(bool value);
    void _openPage(const QString &title, const QString &url);

    Parts _parts;
    QDateTime _trackInitTime;
    bool _hasNewVersion = false;
    int _recordTapCount = 0;
    std::optional<QDateTime> _firstRecordTapTime;
    std::shared_ptr<vrel::async::Completion<std::optional<QString>>> _input;
    bool _closed = false;
};
