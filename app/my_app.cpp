#include "my_app.h"

#include "features_shared/lifecycle/app_lifecycle.h"
#include "pages/main/route_aware_widget.h"
#include "pages/main/tinted_svg_provider.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "widgets/chrome/app_font.h"
#include "widgets/chrome/built_in_picture_provider.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTranslator>
#include <QUrl>

namespace {

const QUrl &rootUrl()
{
    static const QUrl url(QStringLiteral("qrc:/Vrel/Root.qml"));
    return url;
}

// The root view's component preload() started, a child of the engine.
const QString kPreloadedRoot = QStringLiteral("vrel-preloaded-root");

QQmlComponent *preloadedRoot(QQmlEngine *engine)
{
    return engine != nullptr ? engine->findChild<QQmlComponent *>(kPreloadedRoot, Qt::FindDirectChildrenOnly) : nullptr;
}

void useChineseOnly()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        Log::e(QStringLiteral("[MyApp] 未找到 Qt 中文翻译 qtbase_zh_CN"));
        delete translator;
    }
}

} // namespace

void MyApp::install(QQmlEngine *engine, QQuickWindow *window)
{
    useChineseOnly();
    // The preferred families in order: Qt takes the first one installed when it
    // first lays out text, so the start does not wait for the list of every
    // installed family.
    QFont font = QGuiApplication::font();
    font.setFamilies(AppFont::preferredFamilies());
    QGuiApplication::setFont(font);
    if (engine != nullptr && engine->imageProvider(QLatin1String(TintedSvgProvider::kName)) == nullptr)
        engine->addImageProvider(QLatin1String(TintedSvgProvider::kName), new TintedSvgProvider());
    if (engine != nullptr && engine->imageProvider(QLatin1String(BuiltInPictureProvider::kName)) == nullptr)
        engine->addImageProvider(QLatin1String(BuiltInPictureProvider::kName), new BuiltInPictureProvider());
    if (window != nullptr) {
        window->setTitle(kTitle);
        AppLifecycle::instance().attach(window);
    }

    Navigator &navigator = Navigator::instance();
    // The route observer hears of every change before the stack observer.
    navigator.addObserver(&pageRouteObserver(), &navigationStackObserver());
    if (navigator.depth() == 0)
        navigator.jump2Page(RouteNames::splash);
}

void MyApp::preload(QQmlEngine *engine)
{
    if (engine == nullptr || preloadedRoot(engine) != nullptr)
        return;
    auto *component = new QQmlComponent(engine, rootUrl(), QQmlComponent::Asynchronous, engine);
    component->setObjectName(kPreloadedRoot);
}

QQuickItem *MyApp::build(QQmlEngine *engine, QQuickItem *parent)
{
    Log::i(QStringLiteral("根组件 MyApp 的 build 方法被调用。"));
    // Loaded at once, or taken from the loader's cache where preload() began.
    QQmlComponent component(engine, rootUrl());
    delete preloadedRoot(engine);
    QObject *object = component.create();
    auto *root = qobject_cast<QQuickItem *>(object);
    if (root == nullptr) {
        Log::e(QStringLiteral("[App] 根视图创建失败: ") + component.errorString());
        delete object;
        return nullptr;
    }
    root->setParent(parent);
    root->setParentItem(parent);
    return root;
}
