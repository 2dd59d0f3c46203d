#pragma once

// ToastUtils: the text toast. C++ decides what shows and for how long; the one
// ToastOverlay in the root view draws the current toast above every page and
// dialog. A new toast replaces the one showing. Alignment is in the -1..1 form
// of both axes (0, 0 is the centre; 0, 0.6 is centred, 60% of the way from the
// centre to the bottom edge). The composition root holds the process's one,
// which QML gets as the singleton ToastUtils (instance() forwards to it while
// callers move).

#include "vrel_async/clock.h"

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QString>

#include <memory>
#include <optional>

class ToastUtils : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY toastChanged)
    Q_PROPERTY(bool showing READ isShowing NOTIFY toastChanged)
    Q_PROPERTY(qreal alignX READ alignX NOTIFY toastChanged)
    Q_PROPERTY(qreal alignY READ alignY NOTIFY toastChanged)

public:
    static constexpr QPointF kDefaultAlignment{0, 0.6};

    // No default constructor: QML would make its own singleton with one
    // instead of taking the composition root's through create().
    explicit ToastUtils(QObject *parent);

    static ToastUtils &instance();
    static ToastUtils *create(QQmlEngine *, QJSEngine *);

    // Shows `text` for `deration` seconds; `align` nullopt means (0, 0.6).
    static void showToast(const QString &text, double deration = 2, std::optional<QPointF> align = QPointF(0, 0));

    Q_INVOKABLE void show(const QString &text, double deration, qreal alignX, qreal alignY);
    Q_INVOKABLE void dismiss();

    QString text() const { return _text; }
    bool isShowing() const { return _showing; }
    qreal alignX() const { return _align.x(); }
    qreal alignY() const { return _align.y(); }

signals:
    void toastChanged();

private:
    QString _text;
    bool _showing = false;
    QPointF _align = kDefaultAlignment;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};

// The top-level form: the alignment is (0, 0.6) unless given.
void showToast(const QString &text, double deration = 2, std::optional<QPointF> align = std::nullopt);
