#pragma once

// AccountDeleteActions: what the account deletion screen ("/accountDelete")
// does, apart from its page so that nothing outlives the page by pointer.
//  - termsText: the deletion terms.
//  - onDeleteAccount: reports account_delete_start; for a signed-in user the
//    first confirmation ("确认" opens the second; "取消" only closes).
//  - The second confirmation reports account_delete_click {"action":
//    "cancel"} on "取消" or a mask tap; "确认删除" runs deleteAccount.
//  - deleteAccount: the loading overlay, account_delete_click {"action":
//    "delete"}, PhoneHandler::cancelAccount. Accepted: a connected boost is
//    stopped (no rating prompt, not awaited) and, kDoneDelay later on the
//    clock, the overlay closes, the toast "账号删除中，7 天内登录可恢复" shows
//    and the navigator returns to "/main"; deleteAccount does not wait for
//    that. Refused, failed or unreadable: the overlay closes and the toast
//    "账号删除失败，请联系客服" shows; the screen stays.
// Made by the screen's route, which hands it the user state store, the boost
// and the message store whose unread totals a deletion refreshes (any may be
// missing: a guest's tap, no boost to stop, no refresh). Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/login/login_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <chrono>

class AccountDeleteActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the account deletion screen's route")
    Q_PROPERTY(QString termsText READ termsText CONSTANT)

public:
    static constexpr std::chrono::milliseconds kDoneDelay{1000};

    // The user state store a deletion asks for, the boost it stops and the
    // message store whose unread totals it refreshes (asked at each use);
    // the store is not used.
    using Parts = LoginParts;

    explicit AccountDeleteActions(Parts parts, QObject *parent = nullptr);

    static QString termsText();

    Q_INVOKABLE void onDeleteAccount();

private:
    static void _showInitialDeleteConfirmDialog(Parts parts);
    static void _showFinalDeleteConfirmDialog(Parts parts);
    static QCoro::Task<> _deleteAccount(Parts parts);

    Parts _parts;
};
