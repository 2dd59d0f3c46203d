/*
 * Hands QML the process's one AppFont from the dependency registry and picks its family once from
 * the installed fonts.
 */
#include "widgets/chrome/app_font.h"

#include "core/dependency_registry.h"

#include <QFontDatabase>
#include <QJSEngine>

AppFont::AppFont(QObject *parent) : QObject(parent) {}

AppFont *AppFont::create(QQmlEngine *, QJSEngine *)
{
    AppFont *font = &DependencyRegistry::instance().required<AppFont>();
    // C++ ownership stops the QML engine from deleting the registry's object.
    QJSEngine::setObjectOwnership(font, QJSEngine::CppOwnership);
    return font;
}

QString AppFont::family() const
{
    // The static local queries the font database only on the first call; every later call shares
    // that answer.
    static const QString chosen = pick(preferredFamilies(), QFontDatabase::families());
    return chosen;
}

QStringList AppFont::preferredFamilies()
{
    return {QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC")};
}

QString AppFont::pick(const QStringList &preferred, const QStringList &installed)
{
    for (const QString &family : preferred) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    // When none is installed, the last preference (Noto Sans CJK SC) is used; an empty list gives
    // an empty string.
    return preferred.isEmpty() ? QString() : preferred.last();
}

#include "moc_app_font.cpp"
