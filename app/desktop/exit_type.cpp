/*
 * Converts an ExitType to and from its stored name and its close-dialog label; parsing matches the
 * exact text only, so any other string gives nullopt.
 */
#include "desktop/exit_type.h"

QString exitTypeName(ExitType type)
{
    return type == ExitType::exit ? QStringLiteral("exit") : QStringLiteral("tray");
}

std::optional<ExitType> exitTypeFromName(const QString &name)
{
    if (name == QLatin1String("tray"))
        return ExitType::tray;
    if (name == QLatin1String("exit"))
        return ExitType::exit;
    return std::nullopt;
}

QString exitTypeLabel(ExitType type)
{
    return type == ExitType::exit ? QStringLiteral("关闭客户端") : QStringLiteral("隐藏到任务栏托盘");
}
