#pragma once

// ketra_owner::KetraStore: the key-value store the request inspector's two
// keys live in. The application hands it to both copies of the inspector's
// storage (its own and the package's), so that the package reaches the
// application's store without knowing it.

#include <QCoroTask>
#include <QString>

namespace ketra_owner {

class KetraStore {
public:
    virtual ~KetraStore() = default;

    // The text under `key`; the empty text when there is none.
    virtual QString getString(const QString &key) const = 0;
    // True once the text is written.
    virtual QCoro::Task<bool> setString(QString key, QString value) = 0;
};

} // namespace ketra_owner
