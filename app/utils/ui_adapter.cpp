#include "utils/ui_adapter.h"

#include "core/dependency_registry.h"
#include "utils/log.h"

#include <QQuickWindow>

#include <cmath>
#include <cstdio>

UIAdapter::UIAdapter(QObject *parent) : QObject(parent) {}

UIAdapter &UIAdapter::instance()
{
    return DependencyRegistry::instance().required<UIAdapter>();
}

UIAdapter *UIAdapter::create(QQmlEngine *, QJSEngine *)
{
    UIAdapter *adapter = &instance();
    QJSEngine::setObjectOwnership(adapter, QJSEngine::CppOwnership);
    return adapter;
}

void UIAdapter::attach(QQuickWindow *window, std::function<void(std::function<void()>)> postFrame)
{
    if (_window)
        disconnect(_window, nullptr, this, nullptr);
    _window = window;
    _postFrame = std::move(postFrame);
    if (window == nullptr)
        return;
    auto follow = [this] {
        if (_window)
            setScreenSize(QSizeF(_window->width(), _window->height()));
    };
    connect(window, &QWindow::widthChanged, this, follow);
    connect(window, &QWindow::heightChanged, this, follow);
    follow();
}

void UIAdapter::setScreenSize(QSizeF size)
{
    if (size == _size)
        return;
    _size = size;
    emit metricsChanged();
}

void UIAdapter::init()
{
    if (_initialized)
        return;
    QSizeF physical;
    qreal ratio = 1;
    if (_window) {
        ratio = _window->devicePixelRatio();
        physical = QSizeF(_window->width() * ratio, _window->height() * ratio);
    } else {
        physical = _size;
    }
    if (physical.width() >= 100 && physical.height() >= 100 && ratio > 0) {
        _measured = QSizeF(physical.width() / ratio, physical.height() / ratio);
        _initialized = true;
        std::printf(
            "%s\n",
            qPrintable(
                QStringLiteral("[UIAdapter] 初始化完成: %1 x %2").arg(_measured.width()).arg(_measured.height())));
        std::fflush(stdout);
        emit initializedChanged();
        return;
    }
    if (_postFrame && !_retryQueued) {
        _retryQueued = true;
        _postFrame([this] {
            _retryQueued = false;
            init();
        });
    }
}

qreal UIAdapter::dialogWidth(qreal width) const
{
    return isLargeScreen() ? setWidth(width / 1.1) : setWidth(320);
}

qreal UIAdapter::_guarded(qreal v, qreal (UIAdapter::*convert)(qreal) const) const
{
    if (!hasScreenSize()) {
        Log::i(QStringLiteral("UIAdapterSizeExtension==>") + QStringLiteral("屏幕尺寸未知，无法换算"));
        return v;
    }
    qreal result = (this->*convert)(v);
    if (!std::isfinite(result) || result <= 0)
        return v;
    return result;
}

qreal UIAdapter::accW(qreal v) const
{
    return _guarded(v, &UIAdapter::setWidth);
}

qreal UIAdapter::accH(qreal v) const
{
    return _guarded(v, &UIAdapter::setHeight);
}

qreal UIAdapter::accSp(qreal v) const
{
    return _guarded(v, &UIAdapter::setSp);
}

EdgeInsets UIAdapter::all(qreal v) const
{
    return {accW(v), accH(v), accW(v), accH(v)};
}

EdgeInsets UIAdapter::only(qreal left, qreal top, qreal right, qreal bottom) const
{
    return {accW(left), accH(top), accW(right), accH(bottom)};
}

EdgeInsets UIAdapter::horizontal(qreal h) const
{
    return {setWidth(h), 0, setWidth(h), 0};
}

EdgeInsets UIAdapter::vertical(qreal v) const
{
    return {0, setHeight(v), 0, setHeight(v)};
}

EdgeInsets UIAdapter::horizontalAndVertical(qreal h, qreal v) const
{
    return {setWidth(h), setHeight(v), setWidth(h), setHeight(v)};
}

EdgeInsets UIAdapter::edge(qreal l, qreal t, qreal r, qreal b) const
{
    return {setWidth(l), setHeight(t), setWidth(r), setHeight(b)};
}

EdgeInsets UIAdapter::allNoLarge()
{
    return {16, 16, 16, 16};
}

EdgeInsets UIAdapter::horizontalNoLarge()
{
    return {12, 0, 12, 0};
}

EdgeInsets UIAdapter::edgeNoLarge(qreal top, qreal bottom)
{
    return {16, top, 16, bottom};
}

EdgeInsets UIAdapter::onlyNoLarge(qreal top, qreal bottom)
{
    return {16, top, 16, bottom};
}

#include "moc_ui_adapter.cpp"
