#pragma once

// HomeStorePraiseState: what decides between the rating dialog and the
// five-star prompt, kept per app version (DeviceUtils::getAppVer; a version
// that cannot be read gives keys ending in "_"):
//  - home_store_praise_positive_count_<ver>: "很不错" submissions in a row;
//  - home_store_praise_shown_<ver>: the five-star prompt has been shown.
// canShow: at least two in a row and not shown yet. recordSubmittedEvaluation:
// a positive submission adds one, any other sets the run back to 0.
//
// openAppStoreRating(): the five-star prompt's jump; this desktop has no app
// store to rate in, so it only says so ("当前系统暂不支持").

#include <QCoroTask>
#include <QString>

class HomeStorePraiseState {
public:
    HomeStorePraiseState() = delete;

    static inline const QString kPositiveCountBase = QStringLiteral("home_store_praise_positive_count");
    static inline const QString kShownBase = QStringLiteral("home_store_praise_shown");
    static constexpr int kPositivesNeeded = 2;

    static QCoro::Task<bool> canShow();
    static QCoro::Task<> markShown();
    static QCoro::Task<> recordSubmittedEvaluation(bool positive);

    // The stored key of `base` for the running app version.
    static QCoro::Task<QString> keyOf(QString base);
};

void openAppStoreRating();
