#pragma once

// AppUpdateServer: asks the service whether a newer client is offered and
// shows the new-version dialog. The client never downloads or installs
// anything itself; the dialog only opens the download address.
//
//  - checkUpdatePre(): the home start-up's check. Code 0/200 with a data
//    object gives the offered model and stores version_update = true; 4801
//    ("no newer version") gives a model of type -1 and stores false; any
//    other answer (a server refusal, a client-side failure, a success without
//    a usable data object) gives none and stores false.
//  - showUpdateDialog(model): the start-up's dialog. Type -1: nothing. Type 1
//    (optional): at most once in 7 days; last_update_dialog_time is stored
//    before the dialog opens, so a dialog closed at once still counts. Any
//    other type (mandatory, also an absent one): always shown, and a
//    mandatory dialog never closes, so its caller waits for good.
//  - checkUpdate(): the settings screen's check. An offered model is always
//    shown, whatever its type and without the weekly throttle (the stored
//    time is left as it is); "当前已是最新版本" for 4801; "检查版本更新失败" and
//    false for a failed check, also one that could not be made (an error on
//    the way). One runs at a time: a call while one runs waits for it and
//    gets its result, with no second request or dialog; once it has ended,
//    however, the next call checks again.
//
// version_update drives the red dot of the settings entries: versionUpdate()
// and versionUpdateChanged.
//
// Its only state is the manual check in progress; the composition root holds
// the process's one (instance() forwards to it while callers move). Time
// comes from the library clock. Main thread only.

#include "features_shared/update/new_version_model.h"
#include "network/http_utils.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class AppUpdateServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool versionUpdate READ versionUpdate NOTIFY versionUpdateChanged)

public:
    static inline const QString kCheckPath = QStringLiteral("/s/v1/app/update/check");
    static inline const QString kVersionUpdateKey = QStringLiteral("version_update");
    static inline const QString kLastDialogTimeKey = QStringLiteral("last_update_dialog_time");
    static constexpr qint64 kNoNewVersionCode = 4801;
    static constexpr qint64 kDialogIntervalDays = 7;

    // Asks the service through `api`.
    explicit AppUpdateServer(HttpUtils api, QObject *parent = nullptr);

    static AppUpdateServer &instance();

    QCoro::Task<std::optional<NewVersionModel>> checkUpdatePre();
    QCoro::Task<> showUpdateDialog(NewVersionModel model);
    // False only when the check failed.
    QCoro::Task<bool> checkUpdate();

    // The stored version_update: the last check found a version on offer.
    bool versionUpdate() const;

signals:
    void versionUpdateChanged();

private:
    enum class Outcome { offered, noNewVersion, failed };
    struct Check {
        Outcome outcome;
        std::optional<NewVersionModel> model;
    };
    QCoro::Task<Check> _check();
    QCoro::Task<bool> _checkUpdate();
    QCoro::Task<> _storeVersionUpdate(bool offered);
    // The weekly throttle of the optional dialog; stores the time when it lets
    // the dialog through.
    QCoro::Task<bool> _allowOptionalDialog();

    HttpUtils _api;
    vrel::async::SharedRun<bool> _manualCheck;
};
