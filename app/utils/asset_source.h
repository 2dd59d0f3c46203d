#pragma once

// The URL QML loads an asset path ("assets/svg/x.svg") from: the copy built
// into the library when there is one, else the installed asset folder.

#include <QString>
#include <QUrl>

QUrl assetSource(const QString &assetPath);
