#pragma once

// ShareService: hands a text or files to the system's way of passing them on.
// Found in the registry (DependencyRegistry::instance().find<ShareService>());
// callers fall back to the clipboard when none is registered.

#include <QCoroTask>
#include <QString>
#include <QStringList>

class ShareService {
public:
    virtual ~ShareService() = default;
    // Offers the text to pass on. True when passed on, false when the user
    // closed the dialog; throws std::runtime_error when the system failed.
    virtual QCoro::Task<bool> shareText(QString text, QString subject) = 0;
    // Offers files. Same results.
    virtual QCoro::Task<bool> shareFiles(QStringList paths, QString subject) = 0;
};
