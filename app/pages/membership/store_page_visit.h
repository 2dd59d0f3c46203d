#pragma once

// StorePageVisit: one visit of the pushed store page "/membership" on the
// store's controller. It serves the pushed page from enter() (or arguments
// with {"isJump": true}) until resetJump(); the visit's source replaces the
// tab's, which comes back afterwards (a controller the pushed page creates
// has none).
//
// Its back guard (handleSecondaryMembershipPageBack, also as the AsyncAction
// backGuard) shows the exit retention at most twice per calendar day: the
// day and the count are kept in the store under kExitDateKey and
// kExitCountKey. "Leave" lets the page close; "stay and buy" runs the
// purchase and keeps it; any other close keeps it. Without the dialogs the
// page closes at once. Main thread only.

#include "pages/membership/membership_dialogs.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "widgets/chrome/async_action.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class StorePageVisit : public QObject {
    Q_OBJECT

public:
    static inline const QString kExitDateKey = QStringLiteral("secondary_membership_exit_dialog_show_date");
    static inline const QString kExitCountKey = QStringLiteral("secondary_membership_exit_dialog_show_count");
    static constexpr int kExitDialogsPerDay = 2;

    struct Parts {
        // Required.
        SPStore *store = nullptr;
        vrel::async::Clock *clock = nullptr;
        // The exit retention; none: the page closes without it.
        MembershipDialogs *dialogs = nullptr;
        // Whether the main shell is there with the store tab selected.
        std::function<bool()> storeTabSelected;
        // The purchase the retention's "stay and buy" starts.
        std::function<QCoro::Task<>()> buy;
    };

    explicit StorePageVisit(Parts parts, QObject *parent = nullptr);

    bool isJump() const { return _isJump; }
    // Where the store was entered from (the usage events' source).
    const std::optional<QString> &source() const { return _source; }
    void setSource(std::optional<QString> source) { _source = std::move(source); }
    AsyncAction *backGuard() const { return _backGuard; }
    void close() { _closed = true; }

    // The pushed page entered from `from`.
    void enter(const QString &from);
    void applyArguments(const QVariant &arguments);
    // The pushed page left: back to the tab's state after the next frame.
    void resetJump();
    // True lets the pushed page close.
    QCoro::Task<bool> handleSecondaryMembershipPageBack();

signals:
    void isJumpChanged();

private:
    Parts _parts;
    bool _closed = false;
    bool _isJump = false;
    bool _exitDialogShowing = false;
    std::optional<QString> _source;
    std::optional<QString> _savedSource;
    AsyncAction *_backGuard = nullptr;
};
