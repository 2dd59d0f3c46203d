#pragma once

// TencentShareUtils: LinkSharing through the share sheet. The sheet offers
// "复制链接" and "更多" (never the WeChat targets):
//  - dismissed: the debug line "分享取消", recommend_action "cancel", null;
//  - copyLink: `copyLink` on the clipboard as text, the toast "链接已复制",
//    recommend_action "link", null;
//  - more: the system share sheet with `copyLink` as its text; its answer
//    (true: shared, false: closed), then recommend_action "more"; a failing
//    system share sheet fails the call.
// Every chosen target ends with the debug line "分享结果：选择分享类型=<type>,
// result=<answer>". `desc`, `title` and `url` belong to the WeChat targets
// only. Keeps nothing between shares. Main thread only.

#include "core/seams/link_sharing.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class TencentShareUtils final : public LinkSharing {
public:
    // The system share sheet (the composition root's: DesktopShareSheet): true
    // when it reports a completed share, false when it was closed without
    // one; throws when it fails.
    using SystemShare = std::function<QCoro::Task<bool>(QString text)>;

    explicit TencentShareUtils(SystemShare systemShare);

    QCoro::Task<std::optional<bool>> showShareDialog(QString copyLink, QString desc, QString title,
                                                     QString url) override;

private:
    SystemShare _systemShare;
};
