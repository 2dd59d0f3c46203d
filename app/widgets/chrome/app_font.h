#pragma once

// AppFont: the family the library's texts use: "PingFang SC" where it is
// installed, else the CJK sans font the set-up installs.

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

class AppFont : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    static AppFont &instance();
    static AppFont *create(QQmlEngine *, QJSEngine *);

    // The chosen family; asks the font database for every installed family
    // the first time.
    QString family() const;
    // The families in the order of preference, for fonts that may fall back
    // on their own without asking the font database first.
    static QStringList preferredFamilies();
    // The first of `preferred` that `installed` holds, else the last of `preferred`.
    static QString pick(const QStringList &preferred, const QStringList &installed);

private:
    AppFont() = default;
};
