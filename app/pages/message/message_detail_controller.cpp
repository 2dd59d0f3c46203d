/*
 * Backs the detail page of one message. The route argument becomes the item, and the read-only
 * properties are taken from it. For a feedback reply, onInit reports a page view and starts
 * loadFeedback detached. loadFeedback awaits MessageService::feedbackInfo. It then keeps or drops
 * the answer depending on whether the controller still exists, whether the page has closed and
 * whether the account is unchanged. retry restarts the load only when nothing is loading and no
 * feedback is held. tapContactSupport asks for confirmation in a dialog before opening customer
 * service.
 */
#include "pages/message/message_detail_controller.h"

#include "common/dialog/common_dialog.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "routes/route_definition.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

using Json = nlohmann::ordered_json;

namespace {

const QString kMessageDetailControllerTag = QStringLiteral("[MessageDetailController] ");
const QString kUnavailable = QStringLiteral("反馈信息暂不可用");
const QString kLoadFailed = QStringLiteral("反馈信息加载失败");

} // namespace

MessageDetailController::Parts MessageDetailController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<SupportPages>(), Lookup<MessageState>::in(registry)};
}

// A route argument that is not a MessageState::Item gives a null item, and every item getter then
// returns an empty value.
MessageDetailController::MessageDetailController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(parts), _item(routeArgument<MessageState::Item>(arguments).value_or(nullptr))
{
}

void MessageDetailController::onInit()
{
    // Without an item, no page-view event is sent and no load starts.
    if (!_item)
        return;
    reportEvent(EventConst::msgDetailPageView, Json{{"msg_type", _item->categoryName.toStdString()}});
    if (_item->isFeedback())
        _run(loadFeedback(), QStringLiteral("反馈信息加载失败: "));
}

void MessageDetailController::onClose()
{
    _closed = true;
}

QString MessageDetailController::retryText() const
{
    // With no error text the line falls back to kLoadFailed, giving "反馈信息加载失败，点击重试"; otherwise the
    // stored error gets the same suffix.
    return _errorText.isEmpty() ? kLoadFailed + QStringLiteral("，点击重试")
                                : _errorText + QStringLiteral("，点击重试");
}

QString MessageDetailController::replyTime() const
{
    return _feedback ? _feedback->formattedReplyTime().value_or(QString()) : QString();
}

void MessageDetailController::_run(QCoro::Task<> task, const QString &what)
{
    // Detached, so the caller does not wait; any exception the task throws is logged with the
    // given prefix and its description.
    vrel::async::startDetached(std::move(task), [what](std::exception_ptr e) {
        Log::e(kMessageDetailControllerTag + what + vrel::async::describeError(e));
    });
}

void MessageDetailController::retry()
{
    // Taps during a running request, or after feedback arrived, start nothing, so two requests
    // never overlap.
    if (!_loading && !_feedback)
        _run(loadFeedback(), QStringLiteral("反馈信息加载失败: "));
}

QCoro::Task<> MessageDetailController::loadFeedback()
{
    const std::optional<qint64> id = _item ? _item->feedbackId() : std::nullopt;
    // A message naming no feedback id shows kUnavailable at once, without a request and without
    // the loading state.
    if (!id) {
        _errorText = kUnavailable;
        emit feedbackChanged();
        co_return;
    }
    _loading = true;
    _errorText.clear();
    emit feedbackChanged();

    MessageState *state = _parts.messages();
    // The account generation is captured before the await, so the answer can be checked later
    // against an account switch that happened meanwhile.
    const std::optional<qint64> accountGeneration =
        state != nullptr ? std::optional<qint64>(state->accountGeneration()) : std::nullopt;
    QPointer<MessageDetailController> self(this);
    QPointer<MessageState> store(state);
    bool threw = false;
    ApiResponse<FeedbackDetail> answer = ApiResponse<FeedbackDetail>::error(-1, QString());
    try {
        answer = co_await _messageService.feedbackInfo(*id);
    } catch (...) {
        Log::e(kMessageDetailControllerTag + QStringLiteral("反馈信息请求异常: ") +
               vrel::async::describeError(std::current_exception()));
        threw = true;
    }
    // Self is checked before _closed because a destroyed controller must not be touched; in both
    // cases nothing changes.
    if (self.isNull() || _closed)
        co_return;
    // When there was no store at the start, the store is gone, or the account changed, neither
    // feedback nor error is set. errorText stays cleared, so the retry line shows kLoadFailed.
    const bool sameAccount = accountGeneration && !store.isNull() && store->isCurrentAccount(*accountGeneration);
    if (threw) {
        _errorText = kLoadFailed;
    } else if (sameAccount) {
        // A success without data counts as a failure, and an empty service message falls back to
        // kLoadFailed.
        if (answer.isSuccess() && answer.data)
            _feedback = std::move(answer.data);
        else
            _errorText = answer.message.isEmpty() ? kLoadFailed : answer.message;
    }
    _loading = false;
    emit feedbackChanged();
}

void MessageDetailController::tapContactSupport()
{
    _run(contactSupport(), QStringLiteral("打开在线客服失败: "));
}

QCoro::Task<> MessageDetailController::contactSupport()
{
    reportEvent(EventConst::msgDetailContactCsClick);
    // The screen may close while the dialog is open.
    SupportPages *const support = _parts.support;
    SyncDialogOptions options;
    options.cancelString = QStringLiteral("取消");
    options.content = QStringLiteral("即将为您跳转到微信客服");
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("跳转"), QStringLiteral("联系在线客服"), std::move(options));
    // Any dismissal other than the confirm button (cancel, or closing the dialog) ends without
    // opening anything.
    if (area != DialogDismissArea::confirmButton)
        co_return;
    if (support != nullptr)
        co_await support->openCustomerService();
    else
        Log::i(kMessageDetailControllerTag + QStringLiteral("在线客服不可用"));
}

#include "moc_message_detail_controller.cpp"
