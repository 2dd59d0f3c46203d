/*
 * Keeps the rating-prompt counters in the preferences store under keys suffixed with the app
 * version, so a new version starts with no positive run and no shown flag. Every accessor first
 * builds its key through keyOf.
 */
#include "features_shared/activity/home_store_praise_state.h"

#include "common/toast_utils.h"
#include "utils/device_utils.h"
#include "utils/sp_utils.h"

QCoro::Task<QString> HomeStorePraiseState::keyOf(QString base)
{
    const QString version = co_await DeviceUtils::getAppVer();
    co_return base + QLatin1Char('_') + version;
}

QCoro::Task<bool> HomeStorePraiseState::canShow()
{
    const QString countKey = co_await keyOf(kPositiveCountBase);
    const QString shownKey = co_await keyOf(kShownBase);
    co_return SPUtils::getInt(countKey) >= kPositivesNeeded && !SPUtils::getBool(shownKey);
}

QCoro::Task<> HomeStorePraiseState::markShown()
{
    const QString key = co_await keyOf(kShownBase);
    co_await SPUtils::setBool(key, true);
}

QCoro::Task<> HomeStorePraiseState::recordSubmittedEvaluation(bool positive)
{
    const QString key = co_await keyOf(kPositiveCountBase);
    // Any other submission resets the count to 0 instead of lowering it, so the run must be
    // unbroken: positive, positive reaches kPositivesNeeded.
    const qint64 count = positive ? SPUtils::getInt(key) + 1 : 0;
    co_await SPUtils::setInt(key, count);
}

void openAppStoreRating()
{
    showToast(QStringLiteral("当前系统暂不支持"));
}
