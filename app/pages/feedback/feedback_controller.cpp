/*
 * Runs the feedback form: text fields capped by length, up to kMaxFiles picked media files, and a
 * send that uploads each file and then submits the text with the uploaded addresses. submitClick
 * lets one send run at a time through _submitting and opens the loading dialog, which either _send
 * or the error path closes. A successful send closes the page after kCloseDelay, and _backGuard
 * wraps mayLeave. onClose cancels that timer and drops the attachments.
 */
#include "pages/feedback/feedback_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "features_shared/api/feedback_api.h"
#include "network/http_utils.h"
#include "routes/navigator.h"
#include "utils/log.h"
#include "utils/string_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "widgets/media/desktop_file_picker.h"

#include <QPointer>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[FeedbackController] ");

void reportFailure(qint64 code, const QString &message)
{
    reportEvent(EventConst::feedbackFail, Json{{"error_code", code}, {"error_description", message.toStdString()}});
}

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// Extensions offered to the picker: images and videos only.
QStringList FeedbackController::fileTypes()
{
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
            QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("avi"), QStringLiteral("mkv")};
}

FeedbackController::Parts FeedbackController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<FileDialogBackend>(), registry.find<HttpUtils>()};
}

FeedbackController::FeedbackController(Parts parts, QObject *parent) : QObject(parent), _parts(parts)
{
    _backGuard = AsyncAction::fromBool([this] { return mayLeave(); }, this);
}

FeedbackController::~FeedbackController() = default;

void FeedbackController::onInit() {}

void FeedbackController::onClose()
{
    _closed = true;
    // Cancelling the pending auto close keeps it from navigating back after this page is gone.
    if (_closeTimer)
        _closeTimer->cancel();
    // The picker's copies of the attachments go with the form.
    vrel::async::startDetached(DesktopFilePicker::deleteOhosCachedMedia(_files));
    _files.clear();
    emit pickedFilesChanged();
}

void FeedbackController::setContent(const QString &text)
{
    // The input shows what is kept, also when it refused the change.
    _content = StringUtils::limitCharacters(text, _content, kMaxContent);
    emit contentChanged();
}

void FeedbackController::setContact(const QString &text)
{
    _contact = StringUtils::limitCharacters(text, _contact, kMaxContact);
    emit contactChanged();
}

QVariantList FeedbackController::pickedFileList() const
{
    QVariantList list;
    for (const PickedFile &file : _files)
        list.append(QVariant::fromValue(file));
    return list;
}

void FeedbackController::pickFiles()
{
    vrel::async::startDetached(handlePicker(), [](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("打开文件选择器 Error: ") + vrel::async::describeError(e));
    });
}

void FeedbackController::removeFile(int index)
{
    // Out-of-range indexes are ignored.
    if (index < 0 || index >= _files.size())
        return;
    _files.removeAt(index);
    emit pickedFilesChanged();
}

void FeedbackController::submit()
{
    if (!canSubmit())
        return;
    vrel::async::startDetached(submitClick());
}

QCoro::Task<> FeedbackController::handlePicker()
{
    QPointer<FeedbackController> self(this);
    std::optional<QList<PickedFile>> picked;
    try {
        picked = co_await DesktopFilePicker::pickMediaFiles(_parts.files, fileTypes(), kMaxFiles);
    } catch (const std::exception &e) {
        Log::e(kTag + QStringLiteral("打开文件选择器 Error: ") + vrel::async::describeError(e));
        co_return;
    }
    // A cancelled pick (nullopt) or a page closed meanwhile keeps the current files. A new pick
    // replaces the whole list rather than adding to it.
    if (!self || _closed || !picked)
        co_return;
    _files = *picked;
    QStringList names;
    for (const PickedFile &file : _files)
        names << file.path;
    Log::d(kTag + QStringLiteral("选择的文件: ") + listText(names));
    emit pickedFilesChanged();
}

QCoro::Task<> FeedbackController::submitClick()
{
    if (_submitting)
        co_return;
    // Content shorter than kMinContent is refused before any upload, and _submitting is not set,
    // so the user can fix the text and retry.
    if (_content.size() < kMinContent) {
        showToast(QStringLiteral("请输入超过5个字"));
        co_return;
    }
    _submitting = true;
    QPointer<FeedbackController> self(this);
    CommonDialog::showLoadingDialog();
    // _send throws for a missing API or for an upload answer without fileUrl. Any such exception
    // closes the loading dialog and asks the user to retry, while _send's normal endings close the
    // dialog themselves.
    try {
        co_await _send();
    } catch (const std::exception &e) {
        Log::d(kTag + QStringLiteral("上传图片 Upload error: ") + vrel::async::describeError(e));
        CommonDialog::dismissLoading();
        showToast(QStringLiteral("操作失败，请重试"));
    }
    if (self)
        _submitting = false;
}

QCoro::Task<> FeedbackController::_send()
{
    QPointer<FeedbackController> self(this);
    // The fields are copied first so that edits made during the uploads do not change what is
    // sent.
    const QString content = _content;
    const QString contact = _contact;
    const QList<PickedFile> files = _files;
    if (_parts.api == nullptr)
        throw std::runtime_error("no service API");
    const FeedbackApi feedback(*_parts.api);

    QStringList uploaded;
    for (const PickedFile &file : files) {
        const ApiResponse<Json> answer = co_await feedback.upload(file.path);
        if (!self) {
            CommonDialog::dismissLoading();
            co_return;
        }
        // A failed upload is reported and skipped, and the feedback is still sent with the other
        // files.
        if (!answer.isSuccess()) {
            reportFailure(answer.code, answer.message);
            continue;
        }
        std::optional<std::string> address;
        if (answer.data && answer.data->is_object()) {
            const auto found = answer.data->find("fileUrl");
            if (found != answer.data->end() && found->is_string())
                address = found->get<std::string>();
        }
        // A successful upload with no string fileUrl aborts the whole send by throwing, which
        // submitClick handles.
        if (!address)
            throw std::runtime_error("the upload's answer names no fileUrl");
        uploaded << QString::fromStdString(*address);
    }
    Log::d(kTag + QStringLiteral("上传完成的文件: ") + listText(uploaded));

    const ApiResponse<Json> answer = co_await feedback.submit(content, contact, uploaded);
    CommonDialog::dismissLoading();
    if (!self)
        co_return;
    if (answer.isSuccess()) {
        // _submitted lets mayLeave allow leaving without asking.
        _submitted = true;
        showToast(QStringLiteral("已提交，感谢您的反馈"));
        _closeLater();
        co_return;
    }
    reportFailure(answer.code, answer.message);
    showToast(answer.message);
}

void FeedbackController::_closeLater()
{
    // The timer is given this as its context, and the callback checks _closed, so a page that has
    // already closed is never navigated back from.
    _closeTimer = vrel::async::Clock::instance().schedule(
        kCloseDelay,
        [this] {
            if (!_closed)
                navBack();
        },
        this);
}

QCoro::Task<bool> FeedbackController::mayLeave()
{
    // After a success nothing is left unsaved.
    if (contentLength() < 1 || _submitted)
        co_return true;
    // Empty content leaves at once. Otherwise only the confirm button allows leaving, and any
    // other way of dismissing the dialog keeps the page.
    SyncDialogOptions options;
    options.cancelString = QStringLiteral("取消");
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("确认离开"), QStringLiteral("意见反馈未提交，现在离开将不做保存"), std::move(options));
    co_return area == DialogDismissArea::confirmButton;
}

#include "moc_feedback_controller.cpp"
