#pragma once

// Route names the navigation itself relies on. Each screen's own name is given
// where its route is added to the table.

#include <QString>

namespace RouteNames {
inline const QString splash = QStringLiteral("/");
inline const QString main = QStringLiteral("/main");
inline const QString membership = QStringLiteral("/membership");
inline const QString messageCenter = QStringLiteral("/messageCenter");
inline const QString messageDetail = QStringLiteral("/messageDetail");
inline const QString feedbackDetail = QStringLiteral("/feedbackDetail");
inline const QString webView = QStringLiteral("/webView");
inline const QString helpAndFeedback = QStringLiteral("/helpAndFeedback");
inline const QString preLogin = QStringLiteral("/preLogin");
inline const QString login = QStringLiteral("/login");
inline const QString bindPhone = QStringLiteral("/bindPhone");
inline const QString modifyPhone = QStringLiteral("/modifyPhone");
inline const QString settings = QStringLiteral("/settings");
inline const QString account = QStringLiteral("/account");
inline const QString accountDelete = QStringLiteral("/accountDelete");
inline const QString redemptionCode = QStringLiteral("/redemptionCode");
inline const QString developerTools = QStringLiteral("/test");
inline const QString deviceManagement = QStringLiteral("/deviceManagement");
inline const QString deviceManagement2 = QStringLiteral("/deviceManagement2");
inline const QString refundRecord = QStringLiteral("/refundRecord");
inline const QString refundDetail = QStringLiteral("/refundDetail");
inline const QString refundApply = QStringLiteral("/refundApply");
} // namespace RouteNames
