/*
 * Tracks one visit of the pushed store page. enter() and applyArguments() raise isJump and replace
 * the source, keeping the tab's source aside. resetJump() restores both one frame later. The
 * back-guard coroutine limits the exit retention through a date and a count kept in the SPStore.
 * _closed stops enter() and any reset still pending, and _exitDialogShowing allows one back check
 * at a time.
 */
#include "pages/membership/store_page_visit.h"

#include "common/dialog/common_dialog.h"
#include "core/seams/platform.h"
#include "utils/log.h"

#include <QJsonDocument>
#include <QPointer>

#include <utility>

namespace {

// The visit logs as the store it belongs to.
const QString kStorePageVisitTag = QStringLiteral("[MembershipController] ");

} // namespace

StorePageVisit::StorePageVisit(Parts parts, QObject *parent) : QObject(parent), _parts(std::move(parts))
{
    Q_ASSERT(_parts.store != nullptr && _parts.clock != nullptr);
    // The back guard runs handleSecondaryMembershipPageBack, and its bool result decides whether
    // the pushed page may close.
    _backGuard = AsyncAction::fromBool([this] { return handleSecondaryMembershipPageBack(); }, this);
}

void StorePageVisit::enter(const QString &from)
{
    if (_closed)
        return;
    // Only the first entry saves the tab's source. A second enter() while already jumped keeps the
    // saved value instead of overwriting it with the visit's own source.
    if (!_isJump)
        _savedSource = _source;
    _source = from;
    applyArguments(QVariantMap{{QStringLiteral("isJump"), true}});
}

void StorePageVisit::applyArguments(const QVariant &arguments)
{
    const QVariant flag = arguments.toMap().value(QStringLiteral("isJump"));
    // Only a map whose "isJump" is a real bool true counts. A string "true", a number or a non-map
    // argument all read as false. An unchanged state returns early, so the signal and the log fire
    // only on a change.
    const bool jump = arguments.typeId() == QMetaType::QVariantMap && flag.typeId() == QMetaType::Bool && flag.toBool();
    if (jump == _isJump)
        return;
    _isJump = jump;
    emit isJumpChanged();
    // An invalid QVariant logs as "null"; anything else logs as compact JSON.
    const QString text = arguments.isValid()
                             ? QString::fromUtf8(QJsonDocument::fromVariant(arguments).toJson(QJsonDocument::Compact))
                             : QStringLiteral("null");
    Log::i(kStorePageVisitTag + QStringLiteral("解析路由参数，isJump=") + Log::boolText(jump) +
           QStringLiteral(", arguments=") + text);
}

void StorePageVisit::resetJump()
{
    if (!_isJump)
        return;
    // The reset waits a frame, then checks _closed and _isJump again. A close, or an earlier reset
    // that already ran, turns it into a no-op.
    runAfterNextFrame(this, [this] {
        if (_closed || !_isJump)
            return;
        _isJump = false;
        emit isJumpChanged();
        // std::exchange restores the tab's source and clears the saved one, so a later enter()
        // saves afresh.
        _source = std::exchange(_savedSource, std::nullopt);
        // With no storeTabSelected callback the dialogs' membership-active flag becomes false.
        CommonDialog::setMembershipPageActive(_parts.storeTabSelected && _parts.storeTabSelected());
        Log::i(kStorePageVisitTag + QStringLiteral("退出二级付费页，复位 isJump=false, jumpFrom=") +
               _source.value_or(QStringLiteral("null")));
    });
}

QCoro::Task<bool> StorePageVisit::handleSecondaryMembershipPageBack()
{
    // A second back press while a check or dialog is pending keeps the page open instead of
    // stacking another dialog.
    if (_exitDialogShowing)
        co_return false;
    _exitDialogShowing = true;
    QPointer<StorePageVisit> self(this);
    try {
        SPStore &store = *_parts.store;
        const QString today = _parts.clock->now().toString(QStringLiteral("yyyy-MM-dd"));
        // When the stored date differs from today's date, the count restarts at 0 before it is
        // read.
        if (store.getString(kExitDateKey) != today) {
            co_await store.setString(kExitDateKey, today);
            co_await store.setInt(kExitCountKey, 0);
        }
        const qint64 count = store.getInt(kExitCountKey);
        // Once the count reaches kExitDialogsPerDay (2 shown today), or without dialogs, the page
        // closes at once.
        if (count >= kExitDialogsPerDay || _parts.dialogs == nullptr) {
            if (!self.isNull())
                _exitDialogShowing = false;
            co_return true;
        }
        // The count rises before the dialog shows, so any dismissal still uses up one of the day's
        // showings.
        co_await store.setInt(kExitCountKey, count + 1);
        // The visit may be destroyed while suspended. Each resume returns before touching members
        // if it was.
        if (self.isNull())
            co_return true;
        const DialogDismissArea area = co_await _parts.dialogs->showExitRetention();
        if (self.isNull())
            co_return true;
        if (area == DialogDismissArea::confirmButton) {
            _exitDialogShowing = false;
            co_return true;
        }
        // After "stay and buy" the purchase is awaited and the page stays open. Any other area
        // also keeps it open.
        if (area == DialogDismissArea::cancelButton && _parts.buy) {
            co_await _parts.buy();
            if (self.isNull())
                co_return false;
        }
        _exitDialogShowing = false;
        co_return false;
    } catch (...) {
        if (!self.isNull())
            _exitDialogShowing = false;
        throw;
    }
}

#include "moc_store_page_visit.cpp"
