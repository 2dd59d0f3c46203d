// The desktop's stand-in for a share sheet: the private file a shared text is
// saved to.

#include "features_shared/share/desktop_share_service.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The file name keeps only the subject's letters, so "Ke/tra ../x" becomes "Ketrax" and cannot
// point outside the folder; a unique part keeps two saves apart.
TEST(DesktopShareService, SavesATextToAPrivateFileOfItsOwn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first =
        DesktopShareService::writePrivateFile(folder.path(), QStringLiteral("Ke/tra ../x"), QStringLiteral("é\n"));
    const QString second =
        DesktopShareService::writePrivateFile(folder.path(), QStringLiteral("Ke/tra ../x"), QStringLiteral("b"));
    EXPECT_NE(first, second);
    for (const QString &path : {first, second}) {
        const QFileInfo file(path);
        EXPECT_EQ(file.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        // The subject's letters only, then a unique part.
        EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("Ketrax-"))) << path.toStdString();
        EXPECT_TRUE(file.fileName().endsWith(QStringLiteral(".txt")));
        // Neither the group nor others may read or write the saved file.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
    QFile saved(first);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), QStringLiteral("é\n"));
    // A folder that doesn't exist makes the write throw std::runtime_error instead of returning a
    // path.
    EXPECT_THROW(DesktopShareService::writePrivateFile(folder.filePath(QStringLiteral("missing/deeper")),
                                                       QStringLiteral("x"), QStringLiteral("y")),
                 std::runtime_error);
}

} // namespace
