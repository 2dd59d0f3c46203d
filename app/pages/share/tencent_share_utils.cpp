/*
 * Runs the share flow. It shows the share bottom sheet, reads the chosen ShareType from its result
 * and carries it out: copying the link, or handing it to the injected system share for "更多". It
 * reports the choice as a recommend_action event and logs it. The answer is none for a cancel or a
 * copied link, the system share's answer for "更多", and false for the WeChat kinds.
 */
#include "pages/share/tencent_share_utils.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "pages/share/share_type.h"
#include "utils/log.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

void reportAction(const QString &action)
{
    // The action becomes a std::string for the JSON event.
    reportEvent(EventConst::recommendAction, nlohmann::ordered_json{{"action", action.toStdString()}});
}

std::optional<ShareType> chosenType(const OverlayResult &raw)
{
    // Only a QVariant that holds a ShareType counts. A dismissed sheet or any other value is
    // treated as a cancel.
    if (!raw || raw->metaType() != QMetaType::fromType<ShareType>())
        return std::nullopt;
    return raw->value<ShareType>();
}

// Formats the optional answer for the log line.
QString answerText(const std::optional<bool> &answer)
{
    if (!answer)
        return QStringLiteral("null");
    return *answer ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

TencentShareUtils::TencentShareUtils(SystemShare systemShare) : _systemShare(std::move(systemShare)) {}

QCoro::Task<std::optional<bool>> TencentShareUtils::showShareDialog(QString copyLink, QString desc, QString title,
                                                                    QString url)
{
    Q_UNUSED(desc)
    Q_UNUSED(title)
    Q_UNUSED(url)
    const std::optional<ShareType> type = chosenType(co_await CommonDialogCatalogue::showShareBottomSheetDialog(false));
    if (!type) {
        Log::d(QStringLiteral("分享取消"));
        reportAction(QStringLiteral("cancel"));
        co_return std::nullopt;
    }
    // It stays none for a copied link, the same answer as a cancel, though the event reports
    // "link".
    std::optional<bool> answer;
    switch (*type) {
    case ShareType::copyLink:
        QGuiApplication::clipboard()->setText(copyLink);
        showToast(QStringLiteral("链接已复制"));
        break;
    case ShareType::more:
        // An exception from the system share leaves this coroutine before the event is reported.
        answer = co_await _systemShare(copyLink);
        break;
    case ShareType::wxChat:
    case ShareType::wxMoment:
        // Not offered on this client: nothing to share with.
        answer = false;
        break;
    }
    reportAction(shareAction(*type));
    Log::d(QStringLiteral("分享结果：选择分享类型=") + toString(*type) + QStringLiteral(", result=") +
           answerText(answer));
    co_return answer;
}
