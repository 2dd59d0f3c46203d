#pragma once

// ShareService: hands a text or files to the user to pass on, the desktop's
// stand-in for a system share sheet. Found in the registry by type; when none
// is registered, callers put a text on the clipboard instead.
//  - shareText: true when the text was passed on, false when the user closed
//    the offer without choosing;
//  - shareFiles: the same for files (their paths, in order).
// Both throw std::runtime_error when the system could not carry out what the
// user chose. Main thread only.

#include <QCoroTask>
#include <QString>
#include <QStringList>

class ShareService {
public:
    virtual ~ShareService() = default;

    virtual QCoro::Task<bool> shareText(QString text, QString subject) = 0;
    virtual QCoro::Task<bool> shareFiles(QStringList paths, QString subject) = 0;
};
