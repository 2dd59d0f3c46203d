/*
 * Drives the redemption screen. onChange keeps the input within kMaxLength and signals only on a
 * real change. tapRedeem starts requestRedemption detached, and any exception from it ends the
 * loading overlay and is logged. requestRedemption checks for a blank code and for sign-in, sends
 * the trimmed code, and on success refreshes the user through ServiceInit, when one is given,
 * before the success dialog receives grantedHours. onInit records the time that handleLogin later
 * reports as the stay on this screen.
 */
#include "pages/redemption/redemption_code_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/service_init.h"
#include "core/seams/usage_events.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/user/user_manager.h"
#include "network/http_utils.h"
#include "pages/redemption/redemption_api.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointF>

#include <limits>

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[RedemptionCodeController] ");

// Milliseconds since the epoch from the shared async clock.
qint64 nowMs()
{
    return vrel::async::Clock::instance().now().toMSecsSinceEpoch();
}

// The parameters of the failure event: the answer's code and message.
Json failureParams(qint64 code, const QString &message)
{
    return Json{{"error_code", code}, {"error_description", message.toStdString()}};
}

} // namespace

RedemptionCodeController::Parts RedemptionCodeController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<ServiceInit>(), LoginParts::fromRegistry(registry)};
}

RedemptionCodeController::RedemptionCodeController(Parts parts, QObject *parent) : QObject(parent), _parts(parts) {}

bool RedemptionCodeController::_signedIn() const
{
    // Without a users object the user counts as a guest.
    return _parts.login.users != nullptr && _parts.login.users->isLogin();
}

void RedemptionCodeController::onInit()
{
    _trackInitTime = nowMs();
}

QString RedemptionCodeController::note()
{
    return QStringLiteral("1.请输入您获取的兑换码，点击“兑换”按钮后，即可获得对应时长；\n"
                          "2.兑换的时长自动发送至您登录的账号，兑换前请先确认您当前账号；\n"
                          "3.相同时长的兑换码，每个用户仅限兑换一次；\n"
                          "4.兑换使用规则最终解释权归Vrel加速器所有，若有疑问请联系客服:“我的”-“联系客服”");
}

std::optional<int> RedemptionCodeController::grantedHours(const std::optional<Json> &data)
{
    // For example, {"hours": 24} gives 24, while {"hours": 0}, {"hours": 1.5} and {"hours": "24"}
    // give nothing.
    if (!data || !data->is_object())
        return std::nullopt;
    const auto found = data->find("hours");
    if (found == data->end() || !found->is_number_integer())
        return std::nullopt;
    // Read as 64-bit first, so a count above the int range is rejected instead of wrapped.
    const qint64 hours = found->get<qint64>();
    if (hours <= 0 || hours > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(hours);
}

void RedemptionCodeController::onChange(const QString &text)
{
    // Cut to 20 QString units. A text equal to the stored one, after cutting, sends no signal.
    const QString cut = text.left(kMaxLength);
    if (cut == _code)
        return;
    _code = cut;
    emit codeChanged();
}

void RedemptionCodeController::tapRedeem()
{
    // The failure handler closes the overlay even when the exception was thrown before it opened.
    vrel::async::startDetached(requestRedemption(), [](std::exception_ptr e) {
        CommonDialog::dismissLoading();
        Log::e(kTag + QStringLiteral("兑换失败: ") + vrel::async::describeError(e));
    });
}

QCoro::Task<> RedemptionCodeController::requestRedemption()
{
    emit unfocusRequested();
    const QString code = _code.trimmed();
    if (code.isEmpty()) {
        showToast(QStringLiteral("请输入兑换码"));
        co_return;
    }
    if (!_signedIn()) {
        showToast(QStringLiteral("登录后才能兑换哦"));
        // The login starts only after the toast; the code stays in the input.
        handleLogin();
        co_return;
    }
    // The refresh service is taken before any await, from the parts given at construction.
    ServiceInit *const init = _parts.init;
    CommonDialog::showLoadingDialog();
    const RedemptionApi redemption(HttpUtils::instance());
    const ApiResponse<Json> answer = co_await redemption.redeem(code);
    // The overlay closes before either outcome is handled.
    CommonDialog::dismissLoading();
    if (!answer.isSuccess()) {
        Log::i(kTag + QStringLiteral("兑换失败 code=%1").arg(answer.code));
        showToast(answer.message, 2, QPointF(0, -0.2));
        reportEvent(EventConst::redemptionFail, failureParams(answer.code, answer.message));
        co_return;
    }
    const std::optional<int> hours = grantedHours(answer.data);
    // A success without usable hours is only logged; the dialog still opens, with no hours.
    if (!hours)
        Log::e(kTag + QStringLiteral("兑换成功的应答没有可用的时长，提示不写时长"));
    if (init != nullptr) {
        // A failed refresh is logged but neither stops nor changes the success dialog.
        try {
            co_await init->updateUserInfo();
        } catch (...) {
            Log::e(kTag + QStringLiteral("兑换后刷新用户失败: ") +
                   vrel::async::describeError(std::current_exception()));
        }
    }
    co_await CommonDialogCatalogue::showRedemptionSuccessDialog(hours);
}

void RedemptionCodeController::handleLogin()
{
    // A signed-in user gets no login.
    if (_signedIn())
        return;
    emit unfocusRequested();
    LoginManager::StartOptions options;
    options.jumpFrom = RouteNames::redemptionCode;
    // Milliseconds since onInit, sent as text.
    options.stay = QString::number(nowMs() - _trackInitTime);
    vrel::async::startDetached(LoginManager::startLogin(_parts.login, std::move(options)), [](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("登录入口失败: ") + vrel::async::describeError(e));
    });
}

#include "moc_redemption_code_controller.cpp"
