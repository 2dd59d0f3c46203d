/*
 * Holds the route names as string constants that the navigator's table and every jump2Page call
 * match against by the exact path text.
 */
#pragma once

// The name of every route of the table, and of the main shell's tab pages that
// the server's popups name.

#include <QString>

namespace RouteNames {
// Each inline const is one object shared by every file that includes this header, built from its
// literal by QStringLiteral.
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
// Routes are found by the string, not by the constant's name: here the two differ, as they do for
// several constants below.
inline const QString developerTools = QStringLiteral("/test");
inline const QString deviceManagement = QStringLiteral("/deviceManagement");
// A route of its own, separate from deviceManagement, with its own path.
inline const QString deviceManagement2 = QStringLiteral("/deviceManagement2");
inline const QString refundRecord = QStringLiteral("/refundRecord");
inline const QString refundDetail = QStringLiteral("/refundDetail");
inline const QString refundApply = QStringLiteral("/refundApply");
inline const QString routeSelection = QStringLiteral("/routeSelection");
inline const QString proRoute = QStringLiteral("/proRoute");
inline const QString order = QStringLiteral("/order");
inline const QString networkPathDiagnosis = QStringLiteral("/networkPathDiagnosis");
inline const QString netCheck = QStringLiteral("/netCheck");
// The path keeps its capital letters, and lookups are case-sensitive because the table is a
// std::map keyed by QString.
inline const QString ketraList = QStringLiteral("/KetraPage");
inline const QString apiDetails = QStringLiteral("/ApiDetailsPage");
inline const QString ketraSettings = QStringLiteral("/SettingsPage");
inline const QString xrayTest = QStringLiteral("/xrayPage");
inline const QString testWinProxy = QStringLiteral("/winPage");
inline const QString rateLimitChart = QStringLiteral("/rateLimitChart");
// The profile tab's page, as the server's popups name it (no route of its own).
inline const QString profileTab = QStringLiteral("/profile");
} // namespace RouteNames
