#pragma once

// LinkSharing: hands a link from a hosted page to the user's other
// applications through the share sheet, and answers once the user has chosen
// and the share has been carried out:
//  - nullopt: the sheet was dismissed, or the link was copied;
//  - true / false: the system share target reported a completed share, or was
//    closed without one.
// A failing system share target throws std::runtime_error; the caller fails
// its own call with it. None: the caller answers false (nothing is shared).

#include <QCoroTask>
#include <QString>

#include <optional>

class LinkSharing {
public:
    virtual ~LinkSharing() = default;
    virtual QCoro::Task<std::optional<bool>> showShareDialog(QString copyLink, QString desc, QString title,
                                                             QString url) = 0;
};
