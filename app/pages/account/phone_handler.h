#pragma once

// PhoneHandler: the phone-side account requests.
//  - unBindPhone: while WeChat is not bound the phone is the only login
//    method, so its row leads to changing the number ("/modifyPhone");
//    otherwise a confirmation, then the unbinding request. Completes once the
//    confirmation is open.
//  - cancelAccount: asks the service to delete the account. An accepted
//    deletion ends the session on this device (UserManager::signOut with the
//    answer's guest, if it names one) and yields true; a refused or failed
//    request yields false and changes nothing; an accepted answer whose data
//    is not a login payload throws UnreadableAnswer and changes nothing.
// Main thread only.

#include <QCoroTask>

#include <stdexcept>

class PhoneHandler {
public:
    PhoneHandler() = delete;

    struct UnreadableAnswer : std::runtime_error {
        UnreadableAnswer() : std::runtime_error("删除账号应答无法解析") {}
    };

    static QCoro::Task<> unBindPhone();
    static QCoro::Task<bool> cancelAccount();
};
