/*
 * Drives the rating prompts' dialog bodies. The rating controller keeps one mood index (-1 until
 * one is chosen), the reasons ticked from that mood's fixed list and the typed text. moods() and
 * reasons() are rebuilt from kMoods on every read, so QML follows only through the change signals.
 * Submitting goes through AppActivityService and closes the overlay with a DialogDismissArea
 * value, while the five-star controller only closes with one. ActivityDialogBodies hands each new
 * controller to the page as its "controller" property and also lists it in the body.
 */
#include "pages/activity/activity_dialogs.h"

#include "common/dialog/dialog_dismiss_area.h"
#include "common/toast_utils.h"
#include "features_shared/activity/app_activity_service.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

namespace {

const QString kTag = QStringLiteral("[DialogReportWidget] ");

struct Mood {
    const char16_t *label;
    const char16_t *icon;
    const char16_t *reasons[5];
};

// Indexed by mood 0 to 2. Each entry gives moodLabel, moodReasons and moods() a label, an icon
// base name and five reasons.
const Mood kMoods[EvaluationController::kMoodCount] = {
    {u"不满意", u"icon_evaluate_bad", {u"加速没有效果", u"速度慢", u"频繁断连/掉线", u"操作复杂", u"界面没有吸引力"}},
    {u"一般般", u"icon_evaluate_middle", {u"加速不明显", u"速度较慢", u"会断连/掉线", u"操作复杂", u"界面没有吸引力"}},
    {u"很不错", u"icon_evaluate_best", {u"加速效果好", u"速度快", u"连接稳定", u"操作简单", u"界面美观"}},
};

} // namespace

// ---- Rating dialog ----

EvaluationController::EvaluationController(int minutes, QObject *parent)
    : OverlayBodyController(parent), _minutes(minutes)
{
}

QString EvaluationController::moodLabel(int mood)
{
    if (mood < 0 || mood >= kMoodCount)
        return QString();
    return QString::fromUtf16(kMoods[mood].label);
}

QStringList EvaluationController::moodReasons(int mood)
{
    QStringList out;
    // An out-of-range mood, such as the -1 before any choice, has no reasons. reasons() is then
    // empty and toggleReason rejects every text.
    if (mood < 0 || mood >= kMoodCount)
        return out;
    for (const char16_t *reason : kMoods[mood].reasons)
        out << QString::fromUtf16(reason);
    return out;
}

QVariantList EvaluationController::moods() const
{
    QVariantList out;
    for (int i = 0; i < kMoodCount; ++i) {
        const bool selected = i == _mood;
        // Example: with mood 1 selected, it gets qrc:/assets/svg/icon_evaluate_middle_on.svg and
        // the other two keep their plain .svg names.
        const QString icon = QStringLiteral("qrc:/assets/svg/") + QString::fromUtf16(kMoods[i].icon) +
                             (selected ? QStringLiteral("_on") : QString()) + QStringLiteral(".svg");
        out.append(QVariantMap{{QStringLiteral("label"), moodLabel(i)},
                               {QStringLiteral("icon"), icon},
                               {QStringLiteral("selected"), selected}});
    }
    return out;
}

QVariantList EvaluationController::reasons() const
{
    QVariantList out;
    for (const QString &reason : moodReasons(_mood))
        out.append(
            QVariantMap{{QStringLiteral("text"), reason}, {QStringLiteral("selected"), _chosen.contains(reason)}});
    return out;
}

void EvaluationController::setContent(const QString &content)
{
    if (_content == content)
        return;
    _content = content;
    emit contentChanged();
}

void EvaluationController::chooseMood(int mood)
{
    if (mood < 0 || mood >= kMoodCount)
        return;
    _mood = mood;
    // Switching mood drops the chosen reasons because they come from the previous mood's list.
    // Both signals fire even when the same mood is chosen again.
    _chosen.clear();
    emit moodChanged();
    emit chosenChanged();
}

void EvaluationController::toggleReason(const QString &reason)
{
    // Only the current mood's reasons are accepted. When removeOne returns false, the reason was
    // not chosen, so it is appended at the end.
    if (!moodReasons(_mood).contains(reason))
        return;
    if (!_chosen.removeOne(reason))
        _chosen.append(reason);
    emit chosenChanged();
}

void EvaluationController::tapSubmit()
{
    vrel::async::startDetached(submit(), [](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("提交评价失败: ") + vrel::async::describeError(e));
    });
}

void EvaluationController::tapClose()
{
    if (!isClosing())
        entry()->closeWithoutResult();
}

QCoro::Task<> EvaluationController::submit()
{
    // With no mood yet, a request in flight or a closing dialog, a tap does nothing, so a double
    // tap sends once.
    if (_mood < 0 || _submitting || isClosing())
        co_return;
    // The controller may be destroyed while the request is pending. The QPointer check stops the
    // code after the await from touching it, and the copied mood keeps the close result tied to
    // what was sent.
    QPointer<EvaluationController> self(this);
    const int mood = _mood;
    _setSubmitting(true);
    const ApiResponse<nlohmann::ordered_json> response =
        co_await AppActivityService::instance().commitEvaluation(mood + 1, _chosen, _content);
    if (self.isNull())
        co_return;
    _setSubmitting(false);
    if (!response.isSuccess()) {
        showToast(QStringLiteral("提交失败，请检查网络后重试"));
        co_return;
    }
    showToast(QStringLiteral("提交成功，感谢您的评价~"));
    closeWith(QVariant::fromValue(mood == 2 ? DialogDismissArea::confirmButton : DialogDismissArea::cancelButton));
}

void EvaluationController::_setSubmitting(bool submitting)
{
    if (_submitting == submitting)
        return;
    _submitting = submitting;
    emit submittingChanged();
}

// ---- Five-star prompt ----

StorePraiseController::StorePraiseController(DialogColorTheme theme, QObject *parent)
    : OverlayBodyController(parent), _theme(theme)
{
}

void StorePraiseController::tapPraise()
{
    closeWith(QVariant::fromValue(DialogDismissArea::confirmButton));
}

void StorePraiseController::tapLater()
{
    closeWith(QVariant::fromValue(DialogDismissArea::cancelButton));
}

// ---- The bodies ----

std::optional<DialogBody> ActivityDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    if (kind == FeatureDialog::evaluate) {
        // A missing "minutes" argument reads as 0.
        auto *controller = new EvaluationController(arguments.value(QStringLiteral("minutes")).toInt());
        return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/activity/DialogReportWidget.qml")),
                          {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                          {controller}};
    }
    if (kind == FeatureDialog::storePraise) {
        const QVariant theme = arguments.value(QStringLiteral("colorTheme"));
        auto *controller = new StorePraiseController(
            theme.canConvert<DialogColorTheme>() ? theme.value<DialogColorTheme>() : DialogColorTheme::standard);
        return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/activity/DialogStorePraiseWidget.qml")),
                          {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                          {controller}};
    }
    return std::nullopt;
}

#include "moc_activity_dialogs.cpp"
