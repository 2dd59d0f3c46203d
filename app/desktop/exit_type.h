#pragma once

// ExitType: what closing the main window does: hide the client to the system
// tray, or end it. Stored by its name ("tray", "exit").

#include <QString>

#include <optional>

enum class ExitType { tray, exit };

QString exitTypeName(ExitType type);
// The type whose name is `name`; nullopt for any other text.
std::optional<ExitType> exitTypeFromName(const QString &name);
// How the close dialog shows it: "隐藏到任务栏托盘" or "关闭客户端".
QString exitTypeLabel(ExitType type);
