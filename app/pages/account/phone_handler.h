#pragma once

// PhoneHandler: the phone-side account requests.
// Both apply what they change to `user` (none: a guest's row, nothing kept).
//  - unBindPhone: while WeChat is not bound the phone is the only login
//    method, so its row leads to changing the number ("/modifyPhone");
//    otherwise a confirmation, then the unbinding request. Completes once the
//    confirmation is open.
//  - cancelAccount: asks the service to delete the account. An accepted
//    deletion ends the session on this device (UserManager::signOut with the
//    answer's guest, if it names one, else a fresh guest) and yields true,
//    whatever the answer's data holds and whatever the guest's request or
//    store writes do; a refused or failed request yields false and changes
//    nothing.
// Main thread only.

#include <QCoroTask>
#include <QPointer>

class UserManager;

class PhoneHandler {
public:
    PhoneHandler() = delete;

    static QCoro::Task<> unBindPhone(QPointer<UserManager> user);
    static QCoro::Task<bool> cancelAccount(QPointer<UserManager> user);
};
