#pragma once

// UIAdapter: every screen is laid out in the units of a 375×812 design and
// scaled to the current size of the app's view (the window's logical size):
//  - width factor  = width / 375
//  - height factor = max(height, 700) / 812
//  - text sizes: ×1.1 on a large screen (at least 700×700), else unchanged.
// The composition root holds the process's one, which QML gets as the
// singleton UIAdapter (instance() forwards to it while callers move). QML bindings that
// must follow a resize use the Adapt singleton (Adapt.w(16), Adapt.sp(14)),
// which reads the factors so the binding re-evaluates.
//
// accW/accH/accSp are the guarded conversions: a result that is not a finite
// number above 0, or a conversion that cannot be made (no view size yet),
// gives the number unscaled.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSizeF>

#include <algorithm>
#include <functional>

class QQuickWindow;

// Insets in logical pixels.
struct EdgeInsets {
    qreal left = 0;
    qreal top = 0;
    qreal right = 0;
    qreal bottom = 0;
    bool operator==(const EdgeInsets &) const = default;
};

class UIAdapter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal screenWidth READ screenWidth NOTIFY metricsChanged)
    Q_PROPERTY(qreal screenHeight READ screenHeight NOTIFY metricsChanged)
    Q_PROPERTY(qreal widthFactor READ widthFactor NOTIFY metricsChanged)
    Q_PROPERTY(qreal heightFactor READ heightFactor NOTIFY metricsChanged)
    Q_PROPERTY(bool isLargeScreen READ isLargeScreen NOTIFY metricsChanged)
    Q_PROPERTY(qreal safeBottom READ safeBottom CONSTANT)
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)

public:
    static constexpr qreal kDesignWidth = 375;
    static constexpr qreal kDesignHeight = 812;
    static constexpr qreal kMinHeight = 700;
    static constexpr qreal kLargeSide = 700;

    // No default constructor: QML would make its own singleton with one
    // instead of taking the composition root's through create().
    explicit UIAdapter(QObject *parent);

    static UIAdapter &instance();
    static UIAdapter *create(QQmlEngine *, QJSEngine *);

    // Follows `window`'s logical size from now on. `postFrame` runs a callback
    // after the next frame (used when init() has to try again).
    void attach(QQuickWindow *window, std::function<void(std::function<void()>)> postFrame = {});
    // Sets the view size directly (when no window is attached).
    void setScreenSize(QSizeF size);

    // Measures the view once its physical size is at least 100×100 pixels,
    // else tries again after the next frame. Idempotent.
    void init();
    bool isInitialized() const { return _initialized; }
    QSizeF measuredSize() const { return _measured; }

    qreal screenWidth() const { return _size.width(); }
    qreal screenHeight() const { return _size.height(); }
    bool hasScreenSize() const { return _size.width() > 0 && _size.height() > 0; }
    qreal widthFactor() const { return _size.width() / kDesignWidth; }
    qreal heightFactor() const { return std::max(_size.height(), kMinHeight) / kDesignHeight; }
    bool isLargeScreen() const { return _size.width() >= kLargeSide && _size.height() >= kLargeSide; }
    qreal safeBottom() const { return 0; }

    Q_INVOKABLE qreal setWidth(qreal w) const { return w * widthFactor(); }
    Q_INVOKABLE qreal setHeight(qreal h) const { return h * heightFactor(); }
    Q_INVOKABLE qreal setSp(qreal s) const { return isLargeScreen() ? s * 1.1 : s; }
    Q_INVOKABLE qreal dialogWidth(qreal width) const;
    Q_INVOKABLE qreal accW(qreal v) const;
    Q_INVOKABLE qreal accH(qreal v) const;
    Q_INVOKABLE qreal accSp(qreal v) const;

    EdgeInsets all(qreal v) const;
    EdgeInsets only(qreal left = 0, qreal top = 0, qreal right = 0, qreal bottom = 0) const;
    EdgeInsets horizontal(qreal h) const;
    EdgeInsets vertical(qreal v) const;
    EdgeInsets horizontalAndVertical(qreal h, qreal v) const;
    EdgeInsets edge(qreal l, qreal t, qreal r, qreal b) const;
    static EdgeInsets allNoLarge();
    static EdgeInsets horizontalNoLarge();
    static EdgeInsets edgeNoLarge(qreal top, qreal bottom);
    static EdgeInsets onlyNoLarge(qreal top, qreal bottom = 0);

signals:
    void metricsChanged();
    void initializedChanged();

private:
    qreal _guarded(qreal v, qreal (UIAdapter::*convert)(qreal) const) const;

    QPointer<QQuickWindow> _window;
    std::function<void(std::function<void()>)> _postFrame;
    QSizeF _size;
    QSizeF _measured;
    bool _initialized = false;
    bool _retryQueued = false;
};
