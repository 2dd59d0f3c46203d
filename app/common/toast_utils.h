#pragma once

// ToastUtils: the text toast. C++ decides what shows and for how long; the one
// ToastOverlay in the root view draws the current toast above every page and
// dialog. A new toast replaces the one showing. Alignment is in the -1..1 form
// of both axes (0, 0 is the centre; 0, 0.6 is centred, 60% of the way from the
// centre to the bottom edge). Exposed to QML as the singleton ToastUtils.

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
    ToastUtils() = default;

    QString _text;
    bool _showing = false;
    QPointF _align = kDefaultAlignment;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};

// The top-level form: the alignment is (0, 0.6) unless given.
void showToast(const QString &text, double deration = 2, std::optional<QPointF> align = std::nullopt);
