#pragma once

// AppFont: the family the library's texts use: "PingFang SC" where it is
// installed, else the CJK sans font the set-up installs.

#include <QObject>
#include <QQmlEngine>
#include <QString>

class AppFont : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    static AppFont &instance();
    static AppFont *create(QQmlEngine *, QJSEngine *);

    QString family() const;
    // The first of `preferred` that `installed` holds, else the last of `preferred`.
    static QString pick(const QStringList &preferred, const QStringList &installed);

private:
    AppFont() = default;
};
