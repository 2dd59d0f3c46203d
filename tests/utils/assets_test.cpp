/*
 * Checks that the pictures the library names are installed and readable: a scan of the sources and
 * views collects every asset path written in code, and each must open from the installed asset
 * folder and decode to at least 8 by 8 pixels. The start-up preload must log no failure, and the
 * tray icon file must hold seven square sizes. InstalledAssets points the library at ASSET_DIR for
 * each test and puts the previous root back when it goes.
 */
#include "desktop/desktop_support.h"

#include "utils/asset_utils.h"
#include "wiring/startup_sequence.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Points the library's asset folder at the one the build installs beside the
// program, for the scope.
class InstalledAssets {
public:
    // The previous root is saved before the override, so the destructor can put it back.
    InstalledAssets() : _previous(AssetUtils::assetRoot()) { AssetUtils::setAssetRoot(QStringLiteral(ASSET_DIR)); }
    ~InstalledAssets() { AssetUtils::setAssetRoot(_previous); }

private:
    QString _previous;
};

// Every asset path of a picture written in the library's sources and views
// ("assets/images/x.webp", "assets/svg/y.svg", getAssetImage("z"), ...),
// comments left out.
QSet<QString> picturesNamedInTheSources()
{
    // Literal paths under assets/images or assets/svg, kept whole as written.
    const QRegularExpression path(QStringLiteral(R"(assets/(?:images|svg)/[A-Za-z0-9_]+\.(?:webp|svg|png|ico))"));
    // getAssetImage and getAssetSvg calls with a literal name: only the name is captured, and the
    // same function the library calls turns it into a path.
    const QRegularExpression image(QStringLiteral(R"re(getAssetImage\(QStringLiteral\("([A-Za-z0-9_]+)"\)\))re"));
    const QRegularExpression svg(QStringLiteral(R"re(getAssetSvg\(QStringLiteral\("([A-Za-z0-9_]+)"\)\))re"));
    QSet<QString> names;
    QDirIterator files(
        QStringLiteral(APP_SOURCE_DIR),
        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened is skipped, not failed.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString code = line.trimmed();
            // Lines that start with // or * (inside block comments) are skipped; a comment after
            // code on the same line is still scanned.
            if (code.startsWith(QLatin1String("//")) || code.startsWith(QLatin1Char('*')))
                continue;
            for (const auto &match : path.globalMatch(code))
                names << match.captured(0);
            for (const auto &match : image.globalMatch(code))
                names << getAssetImage(match.captured(1));
            for (const auto &match : svg.globalMatch(code))
                names << getAssetSvg(match.captured(1));
        }
    }
    return names;
}

TEST(Assets, EveryPictureTheLibraryNamesIsThere)
{
    InstalledAssets installed;
    QSet<QString> names = picturesNamedInTheSources();
    // Named only in parts: the pictures the start-up preloads.
    for (const char *name : {"icon_home_2", "icon_home_3", "bg_login_page"})
        names << getAssetImage(QString::fromLatin1(name));
    // More than 20 names guards against a scan that found next to nothing.
    ASSERT_GT(names.size(), 20);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QImageReader reader(AssetUtils::assetFilePath(name));
        const QImage picture = reader.read();
        EXPECT_FALSE(picture.isNull()) << reader.errorString().toStdString();
        EXPECT_GE(picture.width(), 8);
        EXPECT_GE(picture.height(), 8);
    }
}

TEST(Assets, TheStartUpPreloadFindsItsPictures)
{
    InstalledAssets installed;
    LogCapture log;
    QQmlEngine engine;
    StartupSequence startup{StartupSequence::Parts{}};
    runSync(startup.preloadImage(&engine));
    // The preload logs this prefix for each picture it cannot load; any such line fails the test,
    // and the whole log is printed with it.
    EXPECT_EQ(log.count(QStringLiteral("[InitUtils] 图片预加载失败: ")), 0) << log.lines.join('\n').toStdString();
}

// The tray's icon file holds the sizes a tray and a taskbar ask for.
TEST(Assets, TheIconFileHoldsEverySize)
{
    InstalledAssets installed;
    QImageReader reader(AssetUtils::assetFilePath(QStringLiteral("assets/images/app_icon.ico")));
    QList<int> widths;
    // jumpToImage in the condition stops at the first frame it cannot reach, so widths then comes
    // out short.
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i) {
        const QImage image = reader.read();
        EXPECT_EQ(image.width(), image.height());
        widths << image.width();
    }
    // Seven frames, in ascending size from 16 to 256 pixels.
    EXPECT_EQ(widths, (QList<int>{16, 24, 32, 48, 64, 128, 256}));
    const QIcon icon(AssetUtils::assetFilePath(QStringLiteral("assets/images/app_icon.ico")));
    // QIcon finds the same seven sizes in the file.
    EXPECT_EQ(icon.availableSizes().size(), 7);
}

} // namespace
