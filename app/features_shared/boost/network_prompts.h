#pragma once

// NetworkPrompts: the user's network checks that ask the user.
//  - isNoNetwork(errorMsg): the connectivity lists "none"; then the retry
//    prompt (flag "isNoNetwork") asks first: "重试" checks once more (without a
//    further prompt once the flag's try is used) and gives that answer, giving
//    up answers false.
//  - vpnConnectCheck(pages): whether a boost may start. Another VPN shows the
//    conflict dialog ("运行冲突", "去设置" opens the system's VPN settings
//    through `pages`, offered only where they can open them) and
//    refuses; no network offers "重试" (the whole check again) and refuses
//    otherwise.
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/support_pages.h"

#include <QCoroTask>
#include <QString>

class NetworkPrompts {
public:
    static inline const QString kDefaultErrorMsg = QStringLiteral("网络异常，请检查网络连接");
    static inline const QString kNoNetworkFlag = QStringLiteral("isNoNetwork");

    NetworkPrompts() = delete;

    static QCoro::Task<bool> isNoNetwork(QString errorMsg = kDefaultErrorMsg);
    static QCoro::Task<bool> vpnConnectCheck(Lookup<SupportPages> pages);

private:
    static QCoro::Task<> _showVpnConflictDialog(Lookup<SupportPages> pages);
};
