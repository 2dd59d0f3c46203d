// The write of one rule file: the MD5 check in its accepted forms, the
// failures that leave the old file, the temporary folder that never stays,
// and a target that is the old or the complete new file at every moment a
// reader looks.

#include "geo_test_support.h"

namespace {

// Runs replace(); gives the failure's text, empty when it succeeded.
QCoro::Task<QString> replaceTelling(QString target, QByteArray bytes, std::optional<QString> md5)
{
    try {
        co_await GeoFileStore::replace(std::move(target), std::move(bytes), std::move(md5));
        co_return QString();
    } catch (const GeoFileError &e) {
        co_return QString::fromStdString(e.what());
    }
}

QString replaceAndTell(const QString &target, const QByteArray &bytes, std::optional<QString> md5)
{
    return runSync(replaceTelling(target, bytes, std::move(md5)));
}

} // namespace

using GeoFileStoreTest = GeoTest;

TEST_F(GeoFileStoreTest, ChecksTheExpectedMd5AndKeepsTheOldFileOnAnyFailure)
{
    const QByteArray bytes = "new rule file";
    const QString md5 = md5Hex(bytes);
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> md5;
        QString failure; // empty: written
    };
    const std::vector<Case> cases = {
        {"lower case", bytes, md5, {}},
        {"upper case", bytes, md5.toUpper(), {}},
        {"surrounding spaces", bytes, QStringLiteral("  ") + md5 + QStringLiteral("\t\n"), {}},
        {"none: no check", bytes, std::nullopt, {}},
        {"empty: no check", bytes, QString(), {}},
        {"blank: no check", bytes, QStringLiteral("   "), {}},
        {"31 characters", bytes, md5.left(31), GeoFileStore::kMd5Mismatch},
        {"33 characters", bytes, md5 + QLatin1Char('0'), GeoFileStore::kMd5Mismatch},
        {"not hexadecimal", bytes, md5.left(31) + QLatin1Char('g'), GeoFileStore::kMd5Mismatch},
        {"another file's", bytes, md5Hex("other"), GeoFileStore::kMd5Mismatch},
        {"empty content", QByteArray(), md5, GeoFileStore::kEmpty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(ipPath(), "old rule file");
        const ino_t before = inodeOf(ipPath());

        EXPECT_EQ(replaceAndTell(ipPath(), c.bytes, c.md5), c.failure);

        if (c.failure.isEmpty()) {
            EXPECT_EQ(read(ipPath()), c.bytes);
        } else {
            EXPECT_EQ(read(ipPath()), "old rule file");
            EXPECT_EQ(inodeOf(ipPath()), before);
        }
        EXPECT_EQ(leftoverTemps(), QStringList());
    }
}

TEST_F(GeoFileStoreTest, CreatesTheMissingFolderAndAFileThatWasNotThere)
{
    const QString target = folder + QStringLiteral("/deeper/geosite.dat");
    EXPECT_EQ(replaceAndTell(target, "fresh", md5Hex("fresh")), QString());
    EXPECT_EQ(read(target), "fresh");
    EXPECT_TRUE(QDir(folder + QStringLiteral("/deeper"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .size() == 1);
}

TEST_F(GeoFileStoreTest, AFailedWriteIsAnErrorAndLeavesNoTemporaryFolder)
{
    // The target is a folder: the rename cannot put a file over it.
    ASSERT_TRUE(QDir().mkpath(ipPath()));
    const QString failure = replaceAndTell(ipPath(), "bytes", std::nullopt);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Geo 文件替换失败: "))) << failure.toStdString();
    EXPECT_TRUE(QFileInfo(ipPath()).isDir());
    EXPECT_EQ(leftoverTemps(), QStringList());
}

TEST_F(GeoFileStoreTest, TheTargetIsOnlyEverRenamedIntoPlace)
{
    // A reader sees the old file or the complete new one: the target's name
    // never points at a file being written. The watch sees every step the
    // file system takes on the folder's names.
    const QByteArray bytes(4 * 1024 * 1024 + 17, 'n');
    struct Case {
        const char *name;
        bool existing;
        QString md5;
        QStringList targetChanges;
    };
    const std::vector<Case> cases = {
        {"over an existing file", true, md5Hex(bytes), {QStringLiteral("moved to")}},
        {"a file that was not there", false, md5Hex(bytes), {QStringLiteral("moved to")}},
        {"a failed check", true, md5Hex("other"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::remove(ipPath());
        if (c.existing)
            write(ipPath(), "old rule file");
        FolderWatch watch(folder);
        ASSERT_TRUE(watch.isValid());

        const QString failure = replaceAndTell(ipPath(), bytes, c.md5);

        EXPECT_EQ(failure.isEmpty(), !c.targetChanges.isEmpty());
        std::map<QString, QStringList> changes = watch.changes();
        EXPECT_EQ(changes[QStringLiteral("geoip.dat")], c.targetChanges);
        // Nothing else but the temporary folder, made and removed.
        changes.erase(QStringLiteral("geoip.dat"));
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_TRUE(changes.begin()->first.startsWith(QLatin1String(GeoFileStore::kTempFolderPrefix)));
        EXPECT_EQ(changes.begin()->second, (QStringList{QStringLiteral("create"), QStringLiteral("delete")}));
        EXPECT_EQ(read(ipPath()), c.targetChanges.isEmpty() ? QByteArray("old rule file") : bytes);
    }
}

TEST_F(GeoTest, AnUpdateOnlyEverRenamesFilesIntoPlace)
{
    // getLocalGeoVersion and the core read these files while runs go on.
    runBuiltIn();
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.isValid());
    const QByteArray ip = "server geoip v20";
    const QByteArray site = "server geosite v20";

    runServer({record(GeoInfo::kGeoIp, 20, md5Hex(ip), serve(https, QStringLiteral("/ip"), ip)),
               record(GeoInfo::kGeoSite, 20, md5Hex(site), serve(https, QStringLiteral("/site"), site))});

    std::map<QString, QStringList> changes = watch.changes();
    for (const QString &name :
         {QStringLiteral("geoip.dat"), QStringLiteral("geosite.dat"), QStringLiteral("geo_config.json")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(changes[name], QStringList{QStringLiteral("moved to")});
    }
    EXPECT_EQ(read(ipPath()), ip);
    EXPECT_EQ(leftoverTemps(), QStringList());
}
