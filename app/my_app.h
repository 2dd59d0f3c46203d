#pragma once

// MyApp: the root of the screen tree. It sets the app's language (zh_CN
// only, with Qt's own Chinese texts for its controls), font and title, puts
// the route observers on the navigator, starts the navigator on the splash
// screen "/", lets the app lifecycle follow the window, and builds the root
// view: the pages, then the dialog overlay, then the toast overlay above
// everything (Root.qml). Pages are dark (0xFF111111).
//
// The window itself (frame, size, title bar) belongs to the desktop set-up.

#include <QString>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

class MyApp {
public:
    static inline const QString kTitle = QStringLiteral("Vrel加速器");

    // Locale, translations, font, image providers, observers, the title of
    // `window` (may be null) and the initial route. Once per process.
    static void install(QQmlEngine *engine, QQuickWindow *window);
    // Starts loading Root.qml and the types it uses on the engine's loader
    // thread, while the start-up stages run; build() then finds them loaded
    // (or waits for the rest). Optional.
    static void preload(QQmlEngine *engine);
    // Creates Root.qml inside `parent`; null (with an error line) when it fails.
    static QQuickItem *build(QQmlEngine *engine, QQuickItem *parent);
};
