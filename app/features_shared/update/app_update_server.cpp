/*
 * Runs the update check against the service and turns its outcome into stored state and UI. _check
 * sends the request, classifies the answer into offered, no new version or failed, and stores
 * version_update. checkUpdatePre returns only the model, showUpdateDialog adds the optional-dialog
 * throttle, and checkUpdate runs _checkUpdate through one shared run, so overlapping calls share a
 * single request and dialog.
 */
#include "features_shared/update/app_update_server.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <functional>

using vrel::async::Clock;

namespace {

const QString kTag = QStringLiteral("[AppUpdateServer] ");
// Milliseconds in one day, used to turn the time since the last dialog into whole days.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

} // namespace

AppUpdateServer::AppUpdateServer(HttpUtils api, QObject *parent) : QObject(parent), _api(std::move(api)) {}

AppUpdateServer &AppUpdateServer::instance()
{
    return DependencyRegistry::instance().required<AppUpdateServer>();
}

bool AppUpdateServer::versionUpdate() const
{
    return SPUtils::getBool(kVersionUpdateKey);
}

QCoro::Task<AppUpdateServer::Check> AppUpdateServer::_check()
{
    const ApiResponse<HttpUtils::Json> response = co_await _api.post(kCheckPath);
    Log::i(kTag + QStringLiteral("检查版本更新：") + response.message);
    if (response.isSuccess()) {
        std::optional<NewVersionModel> model;
        // A success whose data is missing, is not an object or cannot be read as a model falls
        // through to the failed outcome below.
        if (response.data && response.data->is_object())
            model = NewVersionModel::fromJson(*response.data);
        if (model) {
            co_await _storeVersionUpdate(true);
            co_return Check{Outcome::offered, model};
        }
        Log::e(kTag + QStringLiteral("版本更新应答缺少可用的 data: ") + response.toString());
    } else if (response.code == kNoNewVersionCode) {
        co_await _storeVersionUpdate(false);
        co_return Check{Outcome::noNewVersion, NewVersionModel::noNewVersion()};
    }
    co_await _storeVersionUpdate(false);
    co_return Check{Outcome::failed, std::nullopt};
}

QCoro::Task<> AppUpdateServer::_storeVersionUpdate(bool offered)
{
    // Compared before writing, so versionUpdateChanged fires only on a real change, whether or not
    // the write succeeds.
    const bool changed = versionUpdate() != offered;
    const bool stored = co_await SPUtils::setBool(kVersionUpdateKey, offered);
    if (!stored)
        Log::e(kTag + QStringLiteral("version_update 写入失败"));
    if (changed)
        emit versionUpdateChanged();
}

QCoro::Task<std::optional<NewVersionModel>> AppUpdateServer::checkUpdatePre()
{
    const Check check = co_await _check();
    co_return check.model;
}

QCoro::Task<bool> AppUpdateServer::_allowOptionalDialog()
{
    const qint64 last = SPUtils::getInt(kLastDialogTimeKey);
    const qint64 now = Clock::instance().epochMs();
    // For example, a last dialog 6.9 days ago gives 6 whole days, below 7, so no dialog; at 7.0
    // days it shows. A stored time below 1 always lets it through.
    if (last >= 1 && (now - last) / kDayMs < kDialogIntervalDays)
        co_return false;
    // Stored before the dialog opens, so dismissing it straight away still starts the 7-day wait;
    // a failed write is only logged.
    const bool stored = co_await SPUtils::setInt(kLastDialogTimeKey, now);
    if (!stored)
        Log::e(kTag + QStringLiteral("last_update_dialog_time 写入失败"));
    co_return true;
}

QCoro::Task<> AppUpdateServer::showUpdateDialog(NewVersionModel model)
{
    if (model.isNoNewVersion())
        co_return;
    if (model.isOptional()) {
        const bool allowed = co_await _allowOptionalDialog();
        if (!allowed)
            co_return;
    }
    co_await CommonDialogCatalogue::showUpdateDialog(model.toVariantMap());
}

QCoro::Task<bool> AppUpdateServer::checkUpdate()
{
    // One check at a time for the whole process, whoever asks: a caller that
    // comes while one runs (a second tap, a settings screen opened again)
    // waits for that one instead of stacking a second dialog. The run ends,
    // and the next call starts afresh, however the check ends.
    const std::function<QCoro::Task<bool>()> start = [this] { return _checkUpdate(); };
    co_return co_await _manualCheck.run(start);
}

QCoro::Task<bool> AppUpdateServer::_checkUpdate()
{
    // Starts as failed, so an exception from _check leaves the outcome failed.
    Check check{Outcome::failed, std::nullopt};
    std::optional<QString> error;
    try {
        check = co_await _check();
    } catch (...) {
        // The exception is turned into text here, so the failed path below still stores false and
        // shows the failure toast instead of the error escaping.
        error = vrel::async::describeError(std::current_exception());
    }
    if (error) {
        // A check that could not be made is a failed check.
        Log::e(kTag + QStringLiteral("检查版本更新出错: ") + *error);
        co_await _storeVersionUpdate(false);
    }
    switch (check.outcome) {
    case Outcome::offered:
        // The model is present here because _check returns it together with the offered outcome.
        co_await CommonDialogCatalogue::showUpdateDialog(check.model->toVariantMap());
        co_return true;
    case Outcome::noNewVersion:
        showToast(QStringLiteral("当前已是最新版本"));
        co_return true;
    case Outcome::failed:
        break;
    }
    // Reached only by the failed outcome; the other cases return inside the switch.
    showToast(QStringLiteral("检查版本更新失败"));
    co_return false;
}

#include "moc_app_update_server.cpp"
