#pragma once

// The key-value store's key of the user's consent to the privacy policy and
// the user agreement (a bool; absent until asked).

#include <QString>

inline const QString kAgreementKey = QStringLiteral("is_agree_agreement");
