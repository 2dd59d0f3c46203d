#pragma once

// ketra_owner::Localization: the request inspector's texts, English and Urdu
// tables with the same 54 keys, and the direction the inspector's screens are
// laid out in (right to left while Urdu is current). English at start; only
// updateLocalization switches, and the inspector's settings read runs it.
// Owned by the composition root; the inspector's screens bind to it.

#include "my_http_client/ketra_owner/ketra_enums.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ketra_owner {

class Localization : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap strings READ strings NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY changed)

public:
    explicit Localization(QObject *parent = nullptr);

    QVariantMap strings() const { return _strings; }
    bool rightToLeft() const { return _language == Language::urdu; }
    Qt::LayoutDirection textDirection() const { return rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight; }
    Language language() const { return _language; }

    // The current text of `key`; the empty text for an unknown key.
    QString text(const QString &key) const { return _strings.value(key).toString(); }

    // Urdu makes the Urdu table and right to left current; any other language
    // the English table and left to right.
    void updateLocalization(Language language);

    // The keys in table order, and one table.
    static QStringList keys();
    static QVariantMap table(Language language);

signals:
    void changed();

private:
    Language _language = Language::english;
    QVariantMap _strings;
};

} // namespace ketra_owner
