#pragma once

// AppFont: the family the library's texts use: "PingFang SC" where it is
// installed, else the CJK sans font the set-up installs. The composition root
// holds the process's one, which QML gets as the singleton AppFont.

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
    // No default constructor: QML would make its own singleton with one
    // instead of taking the composition root's through create().
    explicit AppFont(QObject *parent);

    // The composition root's (QML's singleton).
    static AppFont *create(QQmlEngine *, QJSEngine *);

    // The chosen family; asks the font database for every installed family
    // the first time.
    QString family() const;
    // The families in the order of preference, for fonts that may fall back
    // on their own without asking the font database first.
    static QStringList preferredFamilies();
    // The first of `preferred` that `installed` holds, else the last of `preferred`.
    static QString pick(const QStringList &preferred, const QStringList &installed);
};
