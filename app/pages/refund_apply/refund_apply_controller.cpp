/*
 * Drives the refund application form. The order comes from the screen's arguments or is loaded
 * from the refund service; the reason comes from a sheet; the description is rewritten on every
 * edit; there is a confirmation toggle and up to kMaxEvidence evidence files, each uploaded after
 * a signature request. Every state signal is wired to _announceSubmit, which recomputes canSubmit
 * and signals only when it flips. submitApplication posts applicationBody, sends it again only
 * after a refusal by the service, and replaces the screen with the refund detail on success. After
 * each await, coroutines check a QPointer and _closed, and uploads also check an attempt number,
 * so that a removed or retried file ignores the answers of earlier attempts.
 */
#include "pages/refund_apply/refund_apply_controller.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/membership.h"
#include "core/seams/usage_events.h"
#include "features_shared/media/feedback_media.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "service/refund_request_service.h"
#include "utils/log.h"
#include "utils/string_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "widgets/media/desktop_file_picker.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[RefundApply] ");

// Exceptions that escape the task are logged after the given prefix.
void runDetached(QCoro::Task<> task, const QString &what)
{
    vrel::async::startDetached(std::move(task),
                               [what](std::exception_ptr e) { Log::e(kTag + what + vrel::async::describeError(e)); });
}

// Line breaks as LF, then no blank lines at the very start.
QString withoutLeadingBlankLines(const QString &text)
{
    // Strips lines at the start that hold only spaces or tabs. For example, "\n  \nabc" becomes
    // "abc".
    static const QRegularExpression leading(QStringLiteral("^(?:[ \\t]*\\n)+"));
    QString out = RefundApplyController::normalized(text);
    const QRegularExpressionMatch match = leading.match(out);
    if (match.hasMatch())
        out.remove(match.capturedStart(), match.capturedLength());
    return out;
}

int mapOffset(const QString &newText, int offset, const QString &rewritten)
{
    const int clamped = std::clamp(offset, 0, int(newText.size()));
    // The cursor is mapped by rewriting only the text before it and taking that length. For
    // example, "\n\nab" with the cursor at 3 maps to 1. A cursor inside trailing blank lines is
    // clamped to the shorter result: "ab\n\n" at 4 maps to 2.
    const int mapped = int(withoutLeadingBlankLines(newText.left(clamped)).size());
    return std::clamp(mapped, 0, int(rewritten.size()));
}

template<typename T>
ApiResponse<T> unavailable()
{
    // Code -1 and a fixed message: the answer used when no refund service is present.
    return ApiResponse<T>::error(-1, QStringLiteral("服务暂不可用"));
}

} // namespace

QStringList RefundApplyController::evidenceExtensions()
{
    // What the dialog offers is wider than what the form takes: a chosen
    // m4v, 3gp, mpg or mpeg file is refused with the form's toast.
    return {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("gif"),
            QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("heif"), QStringLiteral("mp4"),
            QStringLiteral("mov"),  QStringLiteral("m4v"),  QStringLiteral("webm"), QStringLiteral("avi"),
            QStringLiteral("3gp"),  QStringLiteral("mkv"),  QStringLiteral("mpg"),  QStringLiteral("mpeg")};
}

bool RefundApplyController::isAcceptedEvidence(const QString &name, qint64 size)
{
    // Between 1 byte and kMaxEvidenceBytes inclusive, so an empty file is refused. The type is
    // judged by the picker's image and video tests on the name.
    if (size < 1 || size > kMaxEvidenceBytes)
        return false;
    return DesktopFilePicker::isImageFile(name) || DesktopFilePicker::isVideoFile(name);
}

QString RefundApplyController::reasonTip(RefundApplyReason reason)
{
    // With no default branch, "other" and any value not listed fall through to the general tip.
    switch (reason) {
    case RefundApplyReason::productIssue:
        return QStringLiteral("请描述故障现象，建议上传截图或录屏");
    case RefundApplyReason::minorPayment:
        return QStringLiteral("请说明付款情况，提交申请时需补充监护关系证明");
    case RefundApplyReason::noReason:
        return QStringLiteral("退款资格将根据购买时间和使用情况审核");
    case RefundApplyReason::unauthorizedPayment:
        return QStringLiteral("为保障账户安全，该申请将进入人工核验");
    case RefundApplyReason::benefitNotReceived:
        return QStringLiteral("提交前请确认当前账户仍未获得对应权益");
    case RefundApplyReason::other:
        break;
    }
    return QStringLiteral("请在具体描述中说明退款原因。");
}

QString RefundApplyController::normalized(const QString &text)
{
    // CRLF and a lone CR both become LF. For example, "a\r\nb\rc" becomes "a\nb\nc".
    static const QRegularExpression breaks(QStringLiteral("\\r\\n?"));
    QString out = text;
    out.replace(breaks, QStringLiteral("\n"));
    return out;
}

DescriptionEdit RefundApplyController::formatEditUpdate(const DescriptionEdit &, const DescriptionEdit &newValue)
{
    // Text still being composed is returned as it is, selection included.
    if (newValue.composing)
        return newValue;
    // Removes trailing line breaks together with the spaces and tabs after each one. "abc\n \n"
    // becomes "abc", while the space in "abc \n" stays.
    static const QRegularExpression trailing(QStringLiteral("(?:\\n[ \\t]*)+$"));
    QString text = withoutLeadingBlankLines(newValue.text);
    const QRegularExpressionMatch match = trailing.match(text);
    if (match.hasMatch())
        text.remove(match.capturedStart(), match.capturedLength());
    DescriptionEdit out;
    // Both ends of the selection are mapped separately against the same rewritten text.
    out.selectionBase = mapOffset(newValue.text, newValue.selectionBase, text);
    out.selectionExtent = mapOffset(newValue.text, newValue.selectionExtent, text);
    out.text = std::move(text);
    return out;
}

RefundApplyController::Parts RefundApplyController::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    // Without a StoreRecords entry, refunds stays empty and every request falls back to the
    // unavailable answer.
    if (StoreRecords *membership = registry.find<StoreRecords>())
        parts.refunds = membership->refunds();
    return parts;
}

RefundApplyController::RefundApplyController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(std::move(parts)), _arguments(std::move(arguments)),
      _evidence(new RefundEvidenceModel(this))
{
    // Any seam not supplied falls back to the desktop picker, the common reason dialog and the
    // feedback media viewer.
    if (!_parts.picker)
        _parts.picker = [](QStringList extensions, int maxCount) {
            return DesktopFilePicker::pickMediaFiles(std::move(extensions), maxCount);
        };
    if (!_parts.reasonSheet)
        _parts.reasonSheet = [](QVariant current) {
            return CommonDialogCatalogue::showRefundApplyReasonDialog(std::move(current));
        };
    if (!_parts.viewer)
        _parts.viewer = &FeedbackMedia::showFeedbackMediaViewer;
    // Orders given as RefundEligibility arguments fill the list at once; onInit then skips
    // loading.
    if (_arguments.metaType() == QMetaType::fromType<RefundEligibility>())
        _orders = _arguments.value<RefundEligibility>().list;
    const auto announce = [this] { _announceSubmit(); };
    // Each signal that can change canSubmit recomputes it. The connections target this object, so
    // they end with it.
    for (auto signal : {&RefundApplyController::ordersChanged, &RefundApplyController::reasonChanged,
                        &RefundApplyController::descriptionChanged, &RefundApplyController::confirmedChanged,
                        &RefundApplyController::submittingChanged, &RefundApplyController::evidenceChanged})
        connect(this, signal, this, announce);
}

RefundApplyController::~RefundApplyController()
{
    // Uploads still under way are cancelled when the controller is destroyed.
    for (const std::shared_ptr<RefundEvidenceFile> &file : _evidence->files())
        file->cancel.cancel();
}

void RefundApplyController::onInit()
{
    // Orders given with the screen are all it offers.
    if (_arguments.metaType() == QMetaType::fromType<RefundEligibility>())
        return;
    runDetached(loadOrders(), QStringLiteral("加载可退款订单失败: "));
}

void RefundApplyController::onClose()
{
    // Set first, so that every coroutine resuming afterwards stops at its _closed check.
    _closed = true;
    QList<PickedFile> picked;
    for (const std::shared_ptr<RefundEvidenceFile> &file : _evidence->files()) {
        file->cancel.cancel();
        // Each file is cancelled and its picked copy collected for deletion.
        picked.append(file->file);
    }
    // The picker's copies of the evidence go with the form.
    vrel::async::startDetached(DesktopFilePicker::deleteOhosCachedMedia(std::move(picked)));
}

QCoro::Task<> RefundApplyController::loadOrders()
{
    QPointer<RefundApplyController> self(this);
    ApiResponse<RefundEligibility> answer = unavailable<RefundEligibility>();
    if (_parts.refunds)
        answer = co_await _parts.refunds->orders();
    // The controller may be gone or its screen closed during the await.
    if (self.isNull() || _closed)
        co_return;
    if (!answer.isSuccess() || !answer.data) {
        ToastUtils::showToast(answer.message);
        co_return;
    }
    _orders = answer.data->list;
    emit ordersChanged();
    // A user who may not apply but has a pending request is taken to that request's detail.
    if (!answer.data->canApply && answer.data->pendingRequestId > 0)
        jump2Page(RouteNames::refundDetail, QVariant::fromValue(answer.data->pendingRequestId), JumpType::to);
}

QVariantList RefundApplyController::orderList() const
{
    QVariantList list;
    for (const RefundApplyOrder &order : _orders) {
        // The chosen flag compares order ids with the selected order.
        list << QVariantMap{{QStringLiteral("orderId"), order.orderId},
                            {QStringLiteral("skuShowName"), order.skuShowName},
                            {QStringLiteral("amount"), order.formattedPaymentAmount()},
                            {QStringLiteral("payTime"), order.payTime},
                            {QStringLiteral("chosen"), _order && _order->orderId == order.orderId}};
    }
    return list;
}

QString RefundApplyController::orderText() const
{
    if (_order) {
        // U+FF5C, the fullwidth vertical line, separates name, amount and pay time.
        const QString bar = QStringLiteral("\uFF5C");
        return _order->skuShowName + bar + _order->formattedPaymentAmount() + bar + _order->payTime;
    }
    // An empty list and a list with no selection get different prompts.
    return _orders.isEmpty() ? QStringLiteral("暂无可申请退款的订单") : QStringLiteral("请选择退款订单");
}

void RefundApplyController::setOrderPopupOpen(bool open)
{
    if (_orderPopupOpen == open)
        return;
    _orderPopupOpen = open;
    emit orderPopupOpenChanged();
}

void RefundApplyController::selectOrder(int index)
{
    // An index out of range is ignored. The order is copied, and ordersChanged refreshes each
    // entry's chosen flag.
    if (index < 0 || index >= _orders.size())
        return;
    _order = _orders.at(index);
    emit ordersChanged();
}

void RefundApplyController::selectReason(RefundApplyReason reason)
{
    _reason = reason;
    emit reasonChanged();
}

QString RefundApplyController::reasonText() const
{
    return _reason ? refundApplyReasonLabel(*_reason) : QStringLiteral("请选择退款原因");
}

QString RefundApplyController::reasonTip() const
{
    return _reason ? reasonTip(*_reason) : QString();
}

void RefundApplyController::chooseReason()
{
    runDetached(showReasonSheet(), QStringLiteral("选择退款原因失败: "));
}

QCoro::Task<> RefundApplyController::showReasonSheet()
{
    QPointer<RefundApplyController> self(this);
    // The current reason goes to the sheet as its int value, or as a null QVariant when none is
    // set.
    const QVariant current = _reason ? QVariant(int(*_reason)) : QVariant();
    const std::optional<QVariant> chosen = co_await _parts.reasonSheet(current);
    if (self.isNull() || _closed || !chosen)
        co_return;
    bool ok = false;
    const int value = chosen->toInt(&ok);
    const QList<RefundApplyReason> reasons = refundApplyReasons();
    // Only an int that matches one of refundApplyReasons() is taken; anything else leaves the
    // reason as it was.
    const auto it = std::find(reasons.begin(), reasons.end(), RefundApplyReason(value));
    if (ok && it != reasons.end())
        selectReason(*it);
}

QVariantMap RefundApplyController::editDescription(const QString &text, int cursor, bool composing)
{
    // The cursor is used as both ends of the selection.
    DescriptionEdit edit{text, cursor, cursor, composing};
    // The first argument is not read by formatEditUpdate; only the new value is rewritten.
    edit = formatEditUpdate(DescriptionEdit{_description, 0, 0, false}, edit);
    if (!composing) {
        // The length limit applies only once composing ends, with the previous text passed
        // alongside. A shortened text pulls the cursor back within its length.
        const QString limited = StringUtils::limitCharacters(edit.text, _description, kMaxDescription);
        if (limited != edit.text) {
            edit.text = limited;
            edit.selectionBase = std::min(edit.selectionBase, int(limited.size()));
        }
    }
    if (edit.text != _description) {
        _description = edit.text;
        // The count is taken on the normalized text, so a CRLF counts as a single break.
        _descriptionLength = StringUtils::characterCount(normalized(_description));
        emit descriptionChanged();
    }
    // QML gets back the text and cursor to write into the field.
    return {{QStringLiteral("text"), edit.text}, {QStringLiteral("cursor"), edit.selectionBase}};
}

void RefundApplyController::toggleConfirmation()
{
    _confirmed = !_confirmed;
    emit confirmedChanged();
}

bool RefundApplyController::canSubmit() const
{
    // The description counts only if it holds more than blanks after normalizing. An empty
    // evidence list passes the check that follows, because all_of is true on no elements.
    if (!_order || !_reason || normalized(_description).trimmed().isEmpty() || !_confirmed || _submitting)
        return false;
    const auto &files = _evidence->files();
    return std::all_of(files.begin(), files.end(), [](const std::shared_ptr<RefundEvidenceFile> &file) {
        return file->state == RefundEvidenceState::uploaded;
    });
}

void RefundApplyController::_announceSubmit()
{
    // Compared with the last announced value, so repeated signals that change nothing stay silent.
    const bool now = canSubmit();
    if (now == _lastCanSubmit)
        return;
    _lastCanSubmit = now;
    emit canSubmitChanged();
}

void RefundApplyController::_setSubmitting(bool submitting)
{
    if (_submitting == submitting)
        return;
    _submitting = submitting;
    emit submittingChanged();
}

Json RefundApplyController::applicationBody() const
{
    Json body = Json::object();
    // Missing order or reason becomes an empty string; submitApplication only builds this after
    // canSubmit, when both are set.
    body["orderId"] = _order ? _order->orderId.toStdString() : std::string();
    body["reason"] = _reason ? refundApplyReasonLabel(*_reason).toStdString() : std::string();
    body["desc"] = normalized(_description).trimmed().toStdString();
    // Always true, as canSubmit requires the confirmation.
    body["confirmed"] = true;
    if (_evidence->size() > 0) {
        Json tokens = Json::array();
        for (const std::shared_ptr<RefundEvidenceFile> &file : _evidence->files())
            tokens.push_back(file->uploadToken.value_or(QString()).toStdString());
        body["attachments"] = std::move(tokens);
    }
    return body;
}

void RefundApplyController::submit()
{
    runDetached(submitApplication(), QStringLiteral("提交退款申请失败: "));
}

QCoro::Task<> RefundApplyController::submitApplication()
{
    // _submitting is part of canSubmit, so a second tap during a request returns here.
    if (!canSubmit())
        co_return;
    reportEvent(EventConst::refundApplySubmitClick);
    _setSubmitting(true);
    QPointer<RefundApplyController> self(this);
    const Json body = applicationBody();
    ApiResponse<RefundDetailModel> answer = unavailable<RefundDetailModel>();
    // With no refund service the loop never runs, the unavailable answer stays and the failure
    // toast follows.
    for (int attempt = 0; attempt < kCreateAttempts && _parts.refunds; ++attempt) {
        answer = co_await _parts.refunds->create(body);
        // A closed screen returns without clearing _submitting or showing anything.
        if (self.isNull() || _closed)
            co_return;
        // Only a refusal by the service is sent again: after a failure of
        // our own (a time-out, an answer that could not be read) the request
        // may have been made already.
        if (answer.isSuccess() || answer.code <= 0)
            break;
        Log::e(kTag + QStringLiteral("提交退款申请失败: ") + answer.message + QStringLiteral(" (code=") +
               QString::number(answer.code) + QStringLiteral(")"));
    }
    _setSubmitting(false);
    // Success needs data with a non-zero id. The detail screen then replaces this one, using
    // JumpType::off.
    if (answer.isSuccess() && answer.data && answer.data->id != 0) {
        jump2Page(RouteNames::refundDetail, QVariant::fromValue(*answer.data), JumpType::off);
        co_return;
    }
    // Every failure gets this fixed toast; the service's message is only logged, and only for
    // refusals that are sent again.
    ToastUtils::showToast(QStringLiteral("提交失败，请稍后重试"));
}

QString RefundApplyController::evidenceTitle() const
{
    // For example, "（2/5）" in fullwidth parentheses when kMaxEvidence is 5.
    return QStringLiteral("上传图片/视频（") + QString::number(_evidence->size()) + QLatin1Char('/') +
           QString::number(kMaxEvidence) + QStringLiteral("）");
}

void RefundApplyController::previewEvidence(int index)
{
    if (index < 0 || index >= evidenceCount())
        return;
    const PickedFile &file = _evidence->files()[std::size_t(index)]->file;
    // Only images open in the viewer; a tap on a video does nothing.
    if (!DesktopFilePicker::isImageFile(file.name))
        return;
    runDetached(_parts.viewer(file.path, true), QStringLiteral("打开图片失败: "));
}

void RefundApplyController::pickFiles()
{
    runDetached(pickEvidenceFiles(), QStringLiteral("打开文件选择器失败: "));
}

QCoro::Task<> RefundApplyController::pickEvidenceFiles()
{
    // The free slots are counted before the dialog and passed to it as its limit.
    const int room = kMaxEvidence - _evidence->size();
    if (room <= 0 || _closed)
        co_return;
    QPointer<RefundApplyController> self(this);
    std::optional<QList<PickedFile>> picked;
    try {
        // Only std::exception is caught here; anything else reaches runDetached's handler.
        picked = co_await _parts.picker(evidenceExtensions(), room);
    } catch (const std::exception &e) {
        Log::e(kTag + QStringLiteral("打开文件选择器失败: ") + vrel::async::describeError(e));
        co_return;
    }
    if (self.isNull() || _closed || !picked)
        co_return;
    // Files may have been added meanwhile (a second dialog): keep within five.
    const int left = kMaxEvidence - _evidence->size();
    bool added = false;
    // A refused file still uses up one of the slots examined. For example, with two slots left and
    // [bad, good, good] picked, one toast appears, one file is added and the third is not looked
    // at. When no room is left, nothing is examined.
    for (int i = 0; i < std::min<qsizetype>(picked->size(), left); ++i) {
        const PickedFile &file = picked->at(i);
        if (!isAcceptedEvidence(file.name, file.size)) {
            ToastUtils::showToast(QStringLiteral("请选择20MB以内的图片或视频"));
            continue;
        }
        auto evidence = std::make_shared<RefundEvidenceFile>();
        evidence->file = file;
        _evidence->append(evidence);
        added = true;
    }
    if (!added)
        co_return;
    emit evidenceChanged();
    // Uploads start only for files in the uploading state that have had no attempt yet, that is,
    // the newly added ones.
    for (const std::shared_ptr<RefundEvidenceFile> &file : _evidence->files()) {
        if (file->state == RefundEvidenceState::uploading && file->attempt == 0)
            _startUpload(file);
    }
}

void RefundApplyController::retryEvidenceFile(int index)
{
    if (index < 0 || index >= evidenceCount())
        return;
    const std::shared_ptr<RefundEvidenceFile> file = _evidence->files()[std::size_t(index)];
    // Only failed files can be retried; progress goes back to 0 before the new attempt.
    if (file->state != RefundEvidenceState::failed)
        return;
    file->progress = 0;
    file->state = RefundEvidenceState::uploading;
    _evidence->refresh(file);
    emit evidenceChanged();
    _startUpload(file);
}

void RefundApplyController::removeEvidenceFile(int index)
{
    // take gives nothing for a bad index. Once removed, the file no longer passes _isCurrent, so
    // its pending answers are ignored.
    const std::shared_ptr<RefundEvidenceFile> file = _evidence->take(index);
    if (!file)
        return;
    file->cancel.cancel(QStringLiteral("removed"));
    emit evidenceChanged();
}

bool RefundApplyController::_isCurrent(const std::shared_ptr<RefundEvidenceFile> &file, int attempt) const
{
    // Current means the same attempt and still in the list.
    return file->attempt == attempt && _evidence->contains(file);
}

void RefundApplyController::_startUpload(const std::shared_ptr<RefundEvidenceFile> &file)
{
    // A fresh token for each attempt, so cancelling an earlier one does not stop the new upload.
    // Attempts count from 1: the first upload is 1 and its retry is 2.
    file->cancel = vrel::async::CancelToken();
    const int attempt = ++file->attempt;
    runDetached(_upload(file, attempt), QStringLiteral("上传材料失败: "));
}

QCoro::Task<> RefundApplyController::_upload(std::shared_ptr<RefundEvidenceFile> file, int attempt)
{
    QPointer<RefundApplyController> self(this);
    // The signature request is told whether the file is a video, judged by its name.
    const bool isVideo = DesktopFilePicker::isVideoFile(file->file.name);
    ApiResponse<RefundUploadSignature> grant = unavailable<RefundUploadSignature>();
    if (_parts.refunds)
        grant = co_await _parts.refunds->uploadSignature(file->file.name, isVideo);
    // Stale answers from a closed screen, a removed file or an older attempt are dropped.
    if (self.isNull() || _closed || !_isCurrent(file, attempt))
        co_return;
    if (!grant.isSuccess() || !grant.data) {
        file->state = RefundEvidenceState::failed;
        _evidence->refresh(file);
        emit evidenceChanged();
        // A refused signature shows the service's own message.
        ToastUtils::showToast(grant.message);
        co_return;
    }
    const auto progress = [self, file, attempt](qint64 sent, qint64 total) {
        if (self.isNull() || !self->_isCurrent(file, attempt))
            return;
        // For example, 512 of 2048 bytes gives 25; an unknown total of 0 gives 0. Only a changed
        // percent refreshes the row.
        const int percent = total > 0 ? int(std::clamp<qint64>(sent * 100 / total, 0, 100)) : 0;
        if (percent == file->progress)
            return;
        file->progress = percent;
        self->_evidence->refresh(file);
    };
    // Removal and onClose cancel through this token.
    const bool stored = co_await _parts.uploader.upload(file->file.path, *grant.data, progress, file->cancel);
    if (self.isNull() || _closed || !_isCurrent(file, attempt))
        co_return;
    if (stored) {
        // The token from the signature is kept only after the upload has stored the file;
        // applicationBody sends it.
        file->uploadToken = grant.data->uploadToken;
        file->progress = 100;
        file->state = RefundEvidenceState::uploaded;
        _evidence->refresh(file);
        emit evidenceChanged();
        co_return;
    }
    // An upload that did not store the file marks it failed so that it can be retried.
    file->state = RefundEvidenceState::failed;
    _evidence->refresh(file);
    emit evidenceChanged();
    ToastUtils::showToast(QStringLiteral("材料上传失败，请重试"));
}

#include "moc_refund_apply_controller.cpp"
