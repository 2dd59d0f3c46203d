/*
 * Backs the line-selection and dedicated-line screens. RouteSelectionController reads its
 * arguments at onInit. A tap on the automatic card goes through
 * _handleRouteChangeWithVpnReconnect, which either runs _selectAuto at once or, when the boost is
 * connected, runs it only after the user confirms, followed by a detached retry. The selection
 * fields feed result(), which the back guard passes to navBack. ProRouteController takes its level
 * at onInit, and its route argument each time pageBuilt is called.
 */
#include "pages/route_selection/route_selection_controller.h"

#include "common/dialog/common_dialog.h"
#include "routes/navigator.h"
#include "utils/asset_utils.h"
#include "utils/log.h"
#include "vpn/boost_session.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "widgets/chrome/async_action.h"

namespace {

const QString kTag = QStringLiteral("RouteSelectionController: ");

std::optional<int> intArgument(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    bool ok = false;
    const int number = value.toInt(&ok);
    // Absent, null or unconvertible values give nullopt: a QString "5" gives 5, while "abc" gives
    // nothing.
    if (!value.isValid() || value.isNull() || !ok)
        return std::nullopt;
    return number;
}

QString text(const std::optional<int> &value)
{
    // The logging form of an argument, where an absent one prints as null.
    return value ? QString::number(*value) : QStringLiteral("null");
}

} // namespace

RouteSelectionController::Parts RouteSelectionController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<BoostSession>()};
}

RouteSelectionController::RouteSelectionController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(parts), _arguments(std::move(arguments))
{
    // Both back paths leave with the result; the default pop is refused.
    _backGuard = AsyncAction::fromBool(
        [this]() -> QCoro::Task<bool> {
            // result() is read at the moment of leaving, so it carries the latest selection; the
            // false that follows is what refuses the default pop.
            navBack(result());
            co_return false;
        },
        this);
}

void RouteSelectionController::onInit()
{
    _handleArguments();
}

void RouteSelectionController::_handleArguments()
{
    // Arguments that are not a map leave both at nullopt.
    if (_arguments.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = _arguments.toMap();
    _route = intArgument(map, QStringLiteral("route"));
    _proRoute = intArgument(map, QStringLiteral("pro_route"));
    Log::i(QStringLiteral("接收到参数 - route: ") + text(_route) + QStringLiteral(", pro_route: ") + text(_proRoute));
}

QUrl RouteSelectionController::autoImage() const
{
    return AssetUtils::assetUrl(getAssetImage(QStringLiteral("icon_home_3")));
}

QUrl RouteSelectionController::selectedIcon() const
{
    return AssetUtils::assetUrl(getAssetSvg(QStringLiteral("icon_ipline_selected")));
}

QUrl RouteSelectionController::unselectedIcon() const
{
    return AssetUtils::assetUrl(getAssetSvg(QStringLiteral("icon_ipline_unselected")));
}

QVariantMap RouteSelectionController::result() const
{
    // The countries stay null unless something sets them; _selectAuto resets both to null.
    return QVariantMap{{QStringLiteral("auto_selected"), _autoSelected},
                       {QStringLiteral("country"), _selectedCountry},
                       {QStringLiteral("pro_country"), _selectedProCountry}};
}

void RouteSelectionController::selectAutoRoute()
{
    // The selection is wrapped as an action so the reconnect path can hold it back until
    // confirmation.
    const std::function<void()> action = [this] { _selectAuto(); };
    vrel::async::startDetached(_handleRouteChangeWithVpnReconnect(action));
}

QCoro::Task<> RouteSelectionController::_handleRouteChangeWithVpnReconnect(std::function<void()> action)
{
    try {
        BoostSession *boost = _parts.boost;
        // With a connected boost the action waits for the dialog; with no boost, or one not
        // connected, it runs now.
        if (boost != nullptr && boost->isConnected())
            _showReconnectDialog(action);
        else
            action();
    } catch (...) {
        Log::e(kTag + QStringLiteral("处理线路切换失败: ") + vrel::async::describeError(std::current_exception()));
        // Whatever threw, the selection still happens, without a dialog.
        action();
    }
    co_return;
}

void RouteSelectionController::_showReconnectDialog(std::function<void()> action)
{
    BaseDialogOptions options;
    options.content = QStringLiteral("当前VPN已连接，切换线路将会断开当前连接，是否继续？");
    // Captures the action and the boost pointer by value, so the callback carries both when the
    // dialog fires later.
    const std::function<void()> confirm = [action, boost = _parts.boost] {
        // The selection runs before the retry starts.
        action();
        if (boost == nullptr)
            return;
        const auto reconnect = [](BoostSession *session) -> QCoro::Task<> {
            co_await session->retry();
            Log::i(kTag + QStringLiteral("VPN重连完成"));
        };
        // A failed retry is only logged; the selection already made stays.
        vrel::async::startDetached(reconnect(boost), [](std::exception_ptr e) {
            Log::i(kTag + QStringLiteral("VPN重连失败: ") + vrel::async::describeError(e));
        });
    };
    CommonDialog::showBaseDialog(QStringLiteral("取消"), confirm, QStringLiteral("确认"), QStringLiteral("切换线路"),
                                 std::move(options));
}

void RouteSelectionController::_selectAuto()
{
    Log::i(QStringLiteral("选择自动选择最佳路线"));
    _autoSelected = true;
    // Choosing automatic clears both country choices, so result() reports them as null.
    _selectedCountry = QVariant::fromValue(nullptr);
    _selectedProCountry = QVariant::fromValue(nullptr);
    _updateHomeController();
    emit selectionChanged();
}

void RouteSelectionController::_updateHomeController()
{
    // Only logs; nothing is changed.
    if (_parts.boost != nullptr && _autoSelected)
        Log::i(kTag + QStringLiteral("已更新HomeController为自动选择"));
}

ProRouteController::ProRouteController(QVariant arguments, QObject *parent)
    : QObject(parent), _arguments(std::move(arguments))
{
}

void ProRouteController::onInit()
{
    // Arguments that are not a map keep the default level "SVIP".
    if (_arguments.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant level = _arguments.toMap().value(QStringLiteral("vip_level"));
    // A present, non-null vip_level replaces the level; "VIP" makes heading "VIP专属独享IP选择", and
    // vipLevelChanged also refreshes heading.
    if (level.isValid() && !level.isNull()) {
        _vipLevel = level.toString();
        emit vipLevelChanged();
    }
}

QString ProRouteController::heading() const
{
    return _vipLevel + QStringLiteral("专属独享IP选择");
}

void ProRouteController::pageBuilt()
{
    // Read again on every call; arguments that are not a map give an invalid QVariant, and
    // routesChanged fires each time.
    _route =
        _arguments.typeId() == QMetaType::QVariantMap ? _arguments.toMap().value(QStringLiteral("route")) : QVariant();
    emit routesChanged();
}

#include "moc_route_selection_controller.cpp"
