/*
 * Turns boost session events into dialogs. The constructor subscribes to the session's failures,
 * its free-trial end and the route catalogue's unreadable line list, and runs each handler as a
 * detached task whose errors are only logged. present maps a ConnectFailure stage to one dialog,
 * and the retries go back into the session through retry or refreshLines. Store and tab lookups
 * are resolved at each use through Parts, and handlers that outlive an await check a QPointer
 * before touching the presenter.
 */
#include "features_shared/boost/boost_presenter.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "desktop/app_terminator.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "vpn/boost_session.h"
#include "vpn/route_catalogue.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>

namespace {

// Shared by the no-lines and unexpected-start dialogs, which differ only in the title.
const QString kCloseAppText = QStringLiteral("请点击“关闭应用”后重新打开");
const QString kEngineTag = QStringLiteral("[VpnConnectHandle] ");
const QString kHomeTag = QStringLiteral("[HomeController] ");
const QString kBoostPresenterTag = QStringLiteral("[BoostPresenter] ");

// Runs `task`; its failure is logged under `tag`.
void runDetached(QCoro::Task<> task, const QString &tag, const QString &what)
{
    // The tag and the description form one prefix: kHomeTag with "无时长弹窗失败: " gives
    // "[HomeController] 无时长弹窗失败: ".
    startDetachedLogged(std::move(task), tag + what);
}

// "关闭应用" ends the client, "我知道了" closes.
QCoro::Task<> showCloseAppDialog(QString title)
{
    SyncDialogOptions options;
    options.cancelString = QStringLiteral("关闭应用");
    options.content = kCloseAppText;
    const DialogDismissArea area =
        co_await CommonDialog::showSyncBaseDialog(QStringLiteral("我知道了"), title, std::move(options));
    // Only the cancel-side "关闭应用" ends the client; "我知道了" or any other dismissal only closes the
    // dialog.
    if (area == DialogDismissArea::cancelButton)
        co_await AppTerminator::terminateApp();
}

} // namespace

BoostPresenter::Parts BoostPresenter::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    // The lookups are kept rather than resolved, so a store or tab shell registered later is still
    // found when it is needed.
    parts.store = Lookup<MembershipStore>::in(registry);
    parts.tabs = Lookup<TabSwitcher>::in(registry);
    return parts;
}

BoostPresenter::BoostPresenter(BoostSession &session, Parts parts, QObject *parent)
    : QObject(parent), _session(session), _parts(std::move(parts))
{
    // Each signal starts its own detached task; with this as the context, the connection ends when
    // the presenter is destroyed.
    connect(&_session, &BoostSession::failed, this, [this](ConnectFailure failure) {
        runDetached(present(std::move(failure)), kBoostPresenterTag, QStringLiteral("提示失败: "));
    });
    connect(&_session, &BoostSession::freeTrialEnded, this,
            [this] { runDetached(showUseTimeEndDialog(false), kHomeTag, QStringLiteral("无时长弹窗失败: ")); });
    // The catalogue's message is ignored, because the prompt's text is fixed.
    connect(&_session.catalogue(), &RouteCatalogue::lineListUnreadable, this, [this](const QString &) {
        runDetached(_showLineListUnreadable(), kBoostPresenterTag, QStringLiteral("线路提示失败: "));
    });
}

QCoro::Task<> BoostPresenter::present(ConnectFailure failure)
{
    // Each stage has its own case. startTimeout is the only one that does not suspend, because its
    // dialog acts through a callback. startRefused reuses the creation-failure dialog with the
    // business source, so it shows the generic service text.
    switch (failure.stage) {
    case ConnectFailure::Stage::noLines:
        co_await _showNoLines();
        break;
    case ConnectFailure::Stage::noTimeLeft:
        co_await showUseTimeEndDialog(true);
        break;
    case ConnectFailure::Stage::lineWithdrawn:
        co_await _showLineWithdrawn();
        break;
    case ConnectFailure::Stage::creation:
        co_await _showCreationFailure(failure.source);
        break;
    case ConnectFailure::Stage::startTimeout:
        _showStartTimeout();
        break;
    case ConnectFailure::Stage::unexpected:
        co_await _showUnexpected();
        break;
    case ConnectFailure::Stage::coreFailed:
        co_await _showStopped(kCoreFailedTitle, kCoreFailedText);
        break;
    case ConnectFailure::Stage::startRefused:
        co_await _showCreationFailure(CreateConnectFailureSource::business);
        break;
    case ConnectFailure::Stage::coreStopped:
        co_await _showStopped(kStoppedTitle, kCoreStoppedText);
        break;
    case ConnectFailure::Stage::nodeUnreachable:
        co_await _showStopped(kStoppedTitle, kNodeUnreachableText);
        break;
    }
}

QCoro::Task<> BoostPresenter::showUseTimeEndDialog(bool isJump)
{
    // Parts is copied into the frame, so the code after the dialog's await reads only the copy and
    // not this.
    const Parts parts = _parts;
    // isJump skips the dialog: it opens the store's "others" secondary page when a store is
    // registered, or otherwise the membership route with isJump set.
    if (isJump) {
        if (MembershipStore *store = parts.store())
            store->openSecondaryPage(QStringLiteral("others"));
        else
            jump2Page(RouteNames::membership, QVariantMap{{QStringLiteral("isJump"), true}});
        co_return;
    }
    const bool toStore = co_await CommonDialogCatalogue::showNoFreeTimeDialog();
    // Declining the dialog, or having no tab shell, ends with nothing opened.
    if (!toStore)
        co_return;
    if (TabSwitcher *tabs = parts.tabs())
        co_await tabs->switchToTab(kStoreTab, QStringLiteral("no_time_popup"));
}

QCoro::Task<> BoostPresenter::_showNoLines()
{
    co_await showCloseAppDialog(QStringLiteral("线路获取失败"));
}

QCoro::Task<> BoostPresenter::_showLineWithdrawn()
{
    QPointer<BoostPresenter> self(this);
    // Both callbacks return an empty map, which the successPredicate below never accepts.
    const std::function<QCoro::Task<QVariantMap>()> giveUp = []() -> QCoro::Task<QVariantMap> {
        co_return QVariantMap{};
    };
    // The prompt's one try stays used until a later failure gives up.
    const std::function<QCoro::Task<QVariantMap>()> retry = [self]() -> QCoro::Task<QVariantMap> {
        if (self.isNull())
            co_return QVariantMap{};
        // refreshLines reports whether any line is left; when none is, the close-app dialog
        // follows, but only if the presenter survived the refresh.
        const bool any = co_await self->_session.refreshLines();
        if (!any && !self.isNull())
            co_await self->_showNoLines();
        co_return QVariantMap{};
    };
    RetryOptions<QVariantMap> options;
    options.leftStr = std::nullopt;
    options.rightStr = QStringLiteral("我知道了");
    options.retrySubTitle = QStringLiteral("请选择其他线路后重试");
    options.successPredicate = [](const QVariantMap &value) { return !value.isEmpty(); };
    // kLineRetryFlag is shared with the unreadable-line-list prompt below.
    co_await CommonDialogErrorRetry::showRetry<QVariantMap>(giveUp, kLineRetryFlag, retry,
                                                            QStringLiteral("该线路已下线"), options);
}

QCoro::Task<> BoostPresenter::_showCreationFailure(std::optional<CreateConnectFailureSource> source)
{
    QPointer<BoostPresenter> self(this);
    SyncDialogOptions options;
    // A user-network failure is the only source that offers a retry: the confirm-side "重试" calls
    // the session's retry, while cancel or a destroyed presenter ends without one.
    if (source == CreateConnectFailureSource::userNetwork) {
        options.content = QStringLiteral("请检查网络后重试");
        options.cancelString = QStringLiteral("取消");
        const DialogDismissArea answer =
            co_await CommonDialog::showSyncBaseDialog(QStringLiteral("重试"), QStringLiteral("网络错误"), options);
        if (answer == DialogDismissArea::confirmButton && !self.isNull())
            co_await _session.retry();
        co_return;
    }
    // These texts cover any source other than userNetwork, node and nodeTimeout, including an
    // absent one; node and nodeTimeout replace them with line-specific texts.
    QString title = QStringLiteral("服务连接异常");
    options.content = QStringLiteral("服务连接异常，请稍后重试");
    if (source == CreateConnectFailureSource::node) {
        title = QStringLiteral("线路连接异常");
        options.content = QStringLiteral("请稍后重试或尝试其他线路");
    } else if (source == CreateConnectFailureSource::nodeTimeout) {
        title = QStringLiteral("线路连接超时");
        options.content = QStringLiteral("请先检查网络或尝试其他线路");
    }
    co_await CommonDialog::showSyncBaseDialog(QStringLiteral("我知道了"), title, options);
}

void BoostPresenter::_showStartTimeout()
{
    BaseDialogOptions options;
    options.content = QStringLiteral("请重试或选择其他线路");
    QPointer<BoostPresenter> self(this);
    // Not awaited: the call returns at once, and the retry runs later from the callback, which
    // first checks that the presenter is alive and the session is not already connected.
    CommonDialog::showBaseDialog(
        QStringLiteral("取消"),
        [self] {
            if (self.isNull())
                return;
            // A connect that finished while the dialog was open makes the retry pointless, so it
            // is skipped with a log line.
            if (self->_session.isConnected()) {
                Log::i(kEngineTag + QStringLiteral("检测到当前处于连接状态，忽略重试"));
                return;
            }
            self->_retry();
        },
        QStringLiteral("重试"), QStringLiteral("服务启动超时"), options);
}

QCoro::Task<> BoostPresenter::_showStopped(QString title, QString content)
{
    SyncDialogOptions options;
    options.content = std::move(content);
    // Shared by coreFailed, coreStopped and nodeUnreachable; only the title and the text differ.
    co_await CommonDialog::showSyncBaseDialog(QStringLiteral("我知道了"), std::move(title), options);
}

QCoro::Task<> BoostPresenter::_showUnexpected()
{
    co_await showCloseAppDialog(QStringLiteral("加速启动异常"));
}

QCoro::Task<> BoostPresenter::_showLineListUnreadable()
{
    // Either way out of the prompt leaves the lines as they are.
    const std::function<QCoro::Task<bool>()> keep = []() -> QCoro::Task<bool> { co_return false; };
    RetryOptions<bool> options;
    options.leftStr = std::nullopt;
    options.rightStr = QStringLiteral("我知道了");
    options.retrySubTitle =
        QStringLiteral("请检查网络状况，若网络良好请点击“我的-设置-强制终止应用-确认”后重启应用重试");
    // The same no-op serves as both callbacks, and with no left button the only choice is "我知道了".
    co_await CommonDialogErrorRetry::showRetry<bool>(keep, kLineRetryFlag, keep, QStringLiteral("暂无可用线路"),
                                                     options);
}

void BoostPresenter::_retry()
{
    // The session's retry runs detached, so the dialog callback returns at once; its failure is
    // only logged under the engine tag.
    runDetached(_session.retry(), kEngineTag, QStringLiteral("重试连接失败: "));
}

#include "moc_boost_presenter.cpp"
