/*
 * Tests SPStore, a typed key-value store, in three states: not opened, opened on a folder with
 * init(), and switched to memory-only. Most tests loop over every state through the fixture's
 * make() and tag each failed expectation with name(mode). They cover booleans, integers, texts,
 * encrypted texts, removal, clearing, ordered record lists and persistence across a reopen.
 * Asynchronous calls are awaited with runSync. A child process checks that writes still running
 * when its event loop ends reach disk. PreferencesStore::open is checked to throw StoreError for a
 * folder it cannot use.
 */
#include "utils/encrypt_utils.h"
#include "utils_support.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The three store states each test compares.
enum class Mode { NotOpen, Open, MemoryOnly };

// Gives the label attached to each failed expectation, so a message shows which state failed.
const char *name(Mode m)
{
    switch (m) {
    case Mode::NotOpen:
        return "not open";
    case Mode::Open:
        return "open";
    case Mode::MemoryOnly:
        return "memory-only";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// One store per mode; the open one lives in its own temporary folder.
class StoreFixture : public ::testing::Test {
protected:
    // Builds one store in the requested state: Open awaits init(), MemoryOnly calls
    // setMemoryOnly() without init(), and NotOpen does neither.
    std::shared_ptr<SPStore> make(Mode mode)
    {
        // Every store, whatever its mode, gets a new subfolder named by the counter (0, 1, 2, …),
        // so no two stores in a test share data.
        auto store = std::make_shared<SPStore>(folderOpener(_dir.filePath(QString::number(_count++))));
        if (mode == Mode::Open)
            runSync(store->init());
        if (mode == Mode::MemoryOnly)
            store->setMemoryOnly();
        return store;
    }

    QTemporaryDir _dir;
    // Counter behind the subfolder names; it is bumped on each make() call.
    int _count = 0;
};

// Booleans are the strict case: a store that is neither open nor memory-only throws
// SPUtilsNotInitialized on both read and write rather than opening itself.
TEST_F(StoreFixture, BooleansNeedAnOpenOrMemoryOnlyStore)
{
    for (Mode mode : {Mode::NotOpen, Mode::Open, Mode::MemoryOnly}) {
        auto store = make(mode);
        if (mode == Mode::NotOpen) {
            try {
                store->getBool(QStringLiteral("k"));
                ADD_FAILURE() << "getBool did not throw";
            } catch (const SPUtilsNotInitialized &e) {
                EXPECT_STREQ(e.what(), "SPUtils未经初始化，请在 main 中调用 SPUtils.init()");
            }
            EXPECT_THROW(store->setBool(QStringLiteral("k"), true), SPUtilsNotInitialized);
            continue;
        }
        // A missing key reads false, or the given default when one is passed.
        EXPECT_FALSE(store->getBool(QStringLiteral("k"))) << name(mode);
        EXPECT_TRUE(store->getBool(QStringLiteral("k"), true)) << name(mode);
        EXPECT_TRUE(runSync(store->setBool(QStringLiteral("k"), true))) << name(mode);
        EXPECT_TRUE(store->getBool(QStringLiteral("k"))) << name(mode);
    }
}

// Unlike booleans, integer and text calls on an unopened store return defaults, and a write opens
// the store first.
TEST_F(StoreFixture, IntegersAndTextsReadDefaultsAndWritesOpenTheStoreFirst)
{
    for (Mode mode : {Mode::NotOpen, Mode::Open, Mode::MemoryOnly}) {
        auto store = make(mode);
        EXPECT_EQ(store->getInt(QStringLiteral("n")), 0) << name(mode);
        EXPECT_EQ(store->getInt(QStringLiteral("n"), 9), 9) << name(mode);
        EXPECT_EQ(store->getString(QStringLiteral("s")), QStringLiteral("")) << name(mode);
        // The missing-text default is an empty string, not a null one.
        EXPECT_FALSE(store->getString(QStringLiteral("s")).isNull()) << name(mode);

        // The value is -1099511627776, beyond 32 bits, so it checks that integers are stored as
        // 64-bit.
        EXPECT_TRUE(runSync(store->setInt(QStringLiteral("n"), -(qint64(1) << 40)))) << name(mode);
        EXPECT_TRUE(runSync(store->setString(QStringLiteral("s"), QStringLiteral("中文 text")))) << name(mode);
        EXPECT_EQ(store->getInt(QStringLiteral("n")), -(qint64(1) << 40)) << name(mode);
        EXPECT_EQ(store->getString(QStringLiteral("s")), QStringLiteral("中文 text")) << name(mode);
        // A key keeps one type: read as another type it counts as absent.
        EXPECT_EQ(store->getInt(QStringLiteral("s"), 3), 3) << name(mode);
        // A write has opened the NotOpen store, while a memory-only store never reports itself
        // open.
        EXPECT_EQ(store->isOpen(), mode != Mode::MemoryOnly) << name(mode);
    }
}

TEST_F(StoreFixture, RemoveAndClear)
{
    // removeMissing is what removing a key that was never written returns in that mode: true for
    // the stores with a platform store, false for memory-only.
    struct Case {
        Mode mode;
        bool removeMissing;
    };
    for (const Case &c : {Case{Mode::NotOpen, true}, Case{Mode::Open, true}, Case{Mode::MemoryOnly, false}}) {
        auto store = make(c.mode);
        EXPECT_EQ(runSync(store->remove(QStringLiteral("never"))), c.removeMissing) << name(c.mode);
        runSync(store->setString(QStringLiteral("a"), QStringLiteral("1")));
        runSync(store->setInt(QStringLiteral("b"), 2));
        EXPECT_TRUE(runSync(store->remove(QStringLiteral("a")))) << name(c.mode);
        EXPECT_EQ(store->getString(QStringLiteral("a")), QString()) << name(c.mode);
        // platformStore() can be null, and is skipped here for the memory-only store. When
        // present, the write bypasses SPStore to show that clear() also wipes keys SPStore did not
        // write.
        if (auto platform = store->platformStore()) // a key another owner wrote directly
            runSync(platform->setValue(QStringLiteral("ketra_settings_owner"), PrefValue(QStringLiteral("x"))));
        EXPECT_TRUE(runSync(store->clear())) << name(c.mode);
        EXPECT_EQ(store->getInt(QStringLiteral("b")), 0) << name(c.mode);
        EXPECT_EQ(store->getString(QStringLiteral("ketra_settings_owner")), QString()) << name(c.mode);
    }
}

// A third argument of true encrypts on write and decrypts on read. Without it, getString returns
// the stored form with its prefix.
TEST_F(StoreFixture, EncryptedTextsRoundTripAndDamageReadsEmpty)
{
    LogCapture log;
    for (Mode mode : {Mode::Open, Mode::MemoryOnly}) {
        auto store = make(mode);
        const QString token = QStringLiteral("token-abc.123");
        EXPECT_TRUE(runSync(store->setString(QStringLiteral("token"), token, true)));
        // Independent vector: AES-128-CBC, key = IV = "QmWvTplRxnHc7319".
        EXPECT_EQ(store->getString(QStringLiteral("token")), QStringLiteral("sp_encrypt_v1:Ke9jntu86xU2+770iobh+g=="))
            << name(mode);
        EXPECT_EQ(store->getString(QStringLiteral("token"), true), token) << name(mode);

        struct Case {
            const char *name;
            QString stored;
            QString read;
        };
        // Decrypting reads: text without the prefix comes back unchanged and empty stays empty,
        // while a truncated cipher or a bare prefix reads as empty and logs a decryption failure.
        const Case cases[] = {
            {"plain text", QStringLiteral("plain-token"), QStringLiteral("plain-token")},
            {"empty", QString(""), QString("")},
            {"damaged", QStringLiteral("sp_encrypt_v1:Ke9jntu86xU2+770iobh+g"), QString("")},
            {"prefix only", QStringLiteral("sp_encrypt_v1:"), QString("")},
        };
        for (const Case &c : cases) {
            runSync(store->setString(QStringLiteral("token"), c.stored));
            EXPECT_EQ(store->getString(QStringLiteral("token"), true), c.read) << name(mode) << " " << c.name;
        }
    }
    // Each mode gives two failing decryptions, and the check only needs at least two log lines.
    EXPECT_TRUE(log.count(QStringLiteral("[EncryptUtils] 解密失败: ")) >= 2);
}

TEST_F(StoreFixture, AFailedEncryptionWritesNothing)
{
    LogCapture log;
    // The second argument is a key that encryption rejects. The store is made memory-only, so the
    // opener is never used.
    auto store = std::make_shared<SPStore>(failingOpener(), QStringLiteral("too-short"));
    store->setMemoryOnly();
    // A failed encryption returns false and stores nothing, not even plain text, and logs once.
    EXPECT_FALSE(runSync(store->setString(QStringLiteral("token"), QStringLiteral("t"), true)));
    EXPECT_EQ(store->getString(QStringLiteral("token")), QString());
    EXPECT_EQ(log.count(QStringLiteral("[EncryptUtils] 加密失败: ")), 1);
}

TEST_F(StoreFixture, ValuesSurviveAReopenAndMemoryOnlyValuesDoNot)
{
    const QString folder = _dir.filePath(QStringLiteral("persist"));
    {
        auto store = std::make_shared<SPStore>(folderOpener(folder));
        runSync(store->init());
        runSync(store->setBool(QStringLiteral("is_agree_agreement"), true));
        runSync(store->setInt(QStringLiteral("current_model_42"), 3));
        runSync(store->setString(QStringLiteral("token"), QStringLiteral("secret-token"), true));
        // Waits for the platform store to reach disk before the store goes out of scope and the
        // folder is opened again.
        runSync(store->platformStore()->flush());
    }
    auto reopened = std::make_shared<SPStore>(folderOpener(folder));
    runSync(reopened->init());
    EXPECT_TRUE(reopened->getBool(QStringLiteral("is_agree_agreement")));
    EXPECT_EQ(reopened->getInt(QStringLiteral("current_model_42")), 3);
    EXPECT_EQ(reopened->getString(QStringLiteral("token"), true), QStringLiteral("secret-token"));
    // The stored form stays encrypted on disk; only the decrypting read gives the plain token.
    EXPECT_TRUE(reopened->getString(QStringLiteral("token")).startsWith(QStringLiteral("sp_encrypt_v1:")));

    auto memory = make(Mode::MemoryOnly);
    runSync(memory->setInt(QStringLiteral("x"), 1));
    // A second memory-only store, in its own folder, sees none of the first one's values.
    EXPECT_EQ(make(Mode::MemoryOnly)->getInt(QStringLiteral("x")), 0);
}

TEST_F(StoreFixture, RecordListsKeepTheirOrderAndAreReplacedWhole)
{
    const QString list = QStringLiteral("pending");
    for (Mode mode : {Mode::NotOpen, Mode::Open, Mode::MemoryOnly}) {
        SCOPED_TRACE(name(mode));
        auto store = make(mode);
        // Only an unopened store refuses record lists: append and replace return false and reads
        // are empty.
        const bool kept = mode != Mode::NotOpen;
        EXPECT_EQ(store->appendRecord(list, QStringLiteral("{\"n\":1}")), kept);
        EXPECT_EQ(store->appendRecord(list, QStringLiteral("二")), kept);
        EXPECT_EQ(store->appendRecord(QStringLiteral("other"), QStringLiteral("x")), kept);
        const QStringList two = kept ? QStringList{QStringLiteral("{\"n\":1}"), QStringLiteral("二")} : QStringList{};
        EXPECT_EQ(store->records(list), two);
        // Replacing drops every earlier entry of that list only; later appends follow the new
        // contents, and the other list is untouched.
        EXPECT_EQ(store->replaceRecords(list, {QStringLiteral("c")}), kept);
        EXPECT_EQ(store->appendRecord(list, QStringLiteral("d")), kept);
        const QStringList replaced = kept ? QStringList{QStringLiteral("c"), QStringLiteral("d")} : QStringList{};
        EXPECT_EQ(store->records(list), replaced);
        EXPECT_EQ(store->records(QStringLiteral("other")), kept ? QStringList{QStringLiteral("x")} : QStringList{});
        EXPECT_TRUE(store->records(QStringLiteral("none")).isEmpty());
    }
}

TEST_F(StoreFixture, RecordListsSurviveAReopen)
{
    const QString folder = _dir.filePath(QStringLiteral("records"));
    const QString list = QStringLiteral("pending");
    {
        auto store = std::make_shared<SPStore>(folderOpener(folder));
        runSync(store->init());
        // 300 appends check that order holds across many entries after a reload.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(store->appendRecord(list, QString::number(i)));
        ASSERT_TRUE(store->replaceRecords(QStringLiteral("emptied"), {QStringLiteral("gone")}));
        // Replacing with an empty list must leave the list empty after the reload, not keep the
        // old "gone" entry.
        ASSERT_TRUE(store->replaceRecords(QStringLiteral("emptied"), {}));
        // The background disk flush ends before the store is opened again.
        runSync(store->platformStore()->flush());
    }
    auto reopened = std::make_shared<SPStore>(folderOpener(folder));
    runSync(reopened->init());
    const QStringList records = reopened->records(list);
    ASSERT_EQ(records.size(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(records[i], QString::number(i));
    EXPECT_TRUE(reopened->records(QStringLiteral("emptied")).isEmpty());
    // Appends go on behind the stored records.
    ASSERT_TRUE(reopened->appendRecord(list, QStringLiteral("300")));
    EXPECT_EQ(reopened->records(list).size(), 301);
    EXPECT_EQ(reopened->records(list).last(), QStringLiteral("300"));
}

// Runs a helper program beside the test binary that writes into the temporary folder and ends its
// event loop while writes are still running. The parent then reopens the folder.
TEST(StoreQuit, WritesUnderWayWhenTheEventLoopEndsAreOnDiskAfterTheProcess)
{
    QTemporaryDir dir;
    QProcess child;
    child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/store_quit_child"));
    child.setArguments({dir.path()});
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start();
    // Up to 30 seconds for the child, which must exit normally with code 0.
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    auto reopened = std::make_shared<SPStore>(folderOpener(dir.path()));
    runSync(reopened->init());
    // The child's text is 4 << 20 = 4194304 characters, so it must be on disk in full.
    EXPECT_EQ(reopened->getString(QStringLiteral("bulk")).size(), qsizetype(4) << 20);
    EXPECT_TRUE(reopened->getBool(QStringLiteral("confirmed")));
}

// A path that is an existing file, and an empty path, both make the open throw StoreError.
TEST(PreferencesStore, AFolderThatCannotBeUsedFailsTheOpen)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(runSync(PreferencesStore::open(blocker.fileName())), StoreError);
    EXPECT_THROW(runSync(PreferencesStore::open(QString())), StoreError);
}

} // namespace
