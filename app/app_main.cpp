#include "engine/app_entry.h"
#include "engine/engine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

void qml_register_types_Vrel();

namespace {

// Puts the root view into the engine's view item.
void showRootView(vrel::engine::Engine *engine)
{
    qml_register_types_Vrel();
    QQmlComponent component(engine->qmlEngine(), QUrl(QStringLiteral("qrc:/Vrel/Root.qml")));
    QObject *object = component.create();
    auto *root = qobject_cast<QQuickItem *>(object);
    if (root == nullptr) {
        qCritical("[App] root view failed: %s", qPrintable(component.errorString()));
        delete object;
        return;
    }
    root->setParent(engine->view());
    root->setParentItem(engine->view());
}

} // namespace

extern "C" Q_DECL_EXPORT void vrel_app_main(vrel::engine::Engine *engine, int argc, const char *const *argv)
{
    // The command line is handed over by the program and not used here.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    showRootView(engine);
}
