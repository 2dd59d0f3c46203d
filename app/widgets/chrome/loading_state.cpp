/*
 * Maps each LoadingState to a name for logs, a picture name and a user-facing message; none gets
 * an empty picture and message, and success has a message but no picture.
 */
#include "widgets/chrome/loading_state.h"

#include <QMetaEnum>

QString toString(LoadingState state)
{
    // valueToKey gives null for a number outside the enum, which leaves just "LoadingState.".
    const char *name = QMetaEnum::fromType<LoadingState>().valueToKey(state);
    return QStringLiteral("LoadingState.") + QString::fromLatin1(name != nullptr ? name : "");
}

QString pictureName(LoadingState state)
{
    switch (state) {
    case LoadingState::loading:
        return QStringLiteral("loading");
    case LoadingState::failed:
        return QStringLiteral("icon_error_retry");
    case LoadingState::noData:
        return QStringLiteral("icon_error_center");
    case LoadingState::noNetWork:
        return QStringLiteral("icon_error_wifi");
    // none and success fall through to the empty string, so no picture is named for them.
    case LoadingState::none:
    case LoadingState::success:
        break;
    }
    return {};
}

QString message(LoadingState state)
{
    switch (state) {
    case LoadingState::loading:
        return QStringLiteral("正在加载中，请稍候");
    case LoadingState::failed:
        return QStringLiteral("加载失败，请重试");
    case LoadingState::success:
        return QStringLiteral("操作成功");
    case LoadingState::noData:
        return QStringLiteral("暂无内容");
    case LoadingState::noNetWork:
        return QStringLiteral("网络不可用，请检查您的网络设置");
    case LoadingState::none:
        break;
    }
    return {};
}

#include "moc_loading_state.cpp"
