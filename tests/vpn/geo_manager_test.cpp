// The geo rule files kept by GeoManagerV2: the built-in check, the server
// update with its failures, the records in geo_config.json, the queue of
// runs, and the installed versions.

#include "geo_test_support.h"

#include <QDirIterator>

using namespace std::chrono_literals;

namespace {

// Turns each record into "TYPE@version", so GEOSITE at 20 gives "GEOSITE@20". Tests can then check
// which records geo_config.json holds, and in what order, without comparing MD5s or addresses.
std::vector<QString> typesOf(const std::vector<GeoInfo> &records)
{
    std::vector<QString> types;
    for (const GeoInfo &r : records)
        types.push_back(r.type + QLatin1Char('@') + QString::number(r.version));
    return types;
}

} // namespace

// --- The built-in check ---

TEST_F(GeoTest, FirstStartCopiesBothBuiltInFilesAndRecordsThem)
{
    // The check with no server list takes the built-in assets. The rule folder starts empty here,
    // so both files and geo_config.json are new.
    runBuiltIn();

    EXPECT_EQ(read(ipPath()), kBuiltInIp);
    EXPECT_EQ(read(sitePath()), kBuiltInSite);
    auto records = installedRecords();
    ASSERT_TRUE(records);
    // The installed records carry the built-in version 10 and the assets' MD5s. Their addresses
    // are empty, as record() leaves them by default. The order is GEOIP then GEOSITE, as written
    // in the assets' list.
    EXPECT_EQ(*records, (std::vector<GeoInfo>{record(GeoInfo::kGeoIp, 10, md5Hex(kBuiltInIp)),
                                              record(GeoInfo::kGeoSite, 10, md5Hex(kBuiltInSite))}));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 本地配置为空，已全量更新")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 合并最终更新结果: hasUpdateSuccess=true, updateGeoListSize=2")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 【assets/geo/geoip.dat】文件已复制到本地")));
    EXPECT_EQ(leftoverTemps(), QStringList());
}

TEST_F(GeoTest, AnUnchangedSecondCheckCopiesNothing)
{
    runBuiltIn();
    // A rename into place gives a file a new inode. Equal inodes after the second run therefore
    // show that none of the three files was written again.
    const ino_t ip = inodeOf(ipPath());
    const ino_t site = inodeOf(sitePath());
    const ino_t config = inodeOf(configPath());
    // Clearing the log makes the counts below see only the second run.
    log.lines.clear();

    runBuiltIn();

    EXPECT_EQ(inodeOf(ipPath()), ip);
    EXPECT_EQ(inodeOf(sitePath()), site);
    EXPECT_EQ(inodeOf(configPath()), config);
    // No copy line of any built-in file appears, so nothing was copied.
    EXPECT_EQ(log.count(QStringLiteral("[GeoManagerV2] 【assets/geo/")), 0);
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 【GEOIP】无需更新：localVer=10, newVer=10")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 合并最终更新结果，无需更新")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] Geo没有文件需要更新")));
}

TEST_F(GeoTest, AnEmptyOrMissingInstalledFileIsCopiedAgainWhateverItsVersion)
{
    struct Case {
        const char *name;
        bool removeIp; // else empty
    };
    // When removeIp is set, geoip.dat is deleted; otherwise it stays as the empty file that
    // install() wrote.
    for (const Case c : {Case{"empty", false}, Case{"missing", true}}) {
        SCOPED_TRACE(c.name);
        // Both installed records are at 99, above the built-in 10. Only the empty or missing
        // geoip.dat can make the check copy it. The non-empty geosite.dat and its record stay as
        // they are.
        install({record(GeoInfo::kGeoIp, 99, {}, QStringLiteral("https://old/ip")),
                 record(GeoInfo::kGeoSite, 99, {}, QStringLiteral("https://old/site"))},
                "", "downloaded geosite v99");
        if (c.removeIp)
            QFile::remove(ipPath());

        runBuiltIn();

        EXPECT_EQ(read(ipPath()), kBuiltInIp);
        EXPECT_EQ(read(sitePath()), "downloaded geosite v99");
        auto records = installedRecords();
        ASSERT_TRUE(records);
        // The built-in record (with its lower version) replaces the installed one.
        EXPECT_EQ(*records,
                  (std::vector<GeoInfo>{record(GeoInfo::kGeoIp, 10, md5Hex(kBuiltInIp)),
                                        record(GeoInfo::kGeoSite, 99, {}, QStringLiteral("https://old/site"))}));
        // The comparison is logged as an update from 99 to 10. The file's state outweighs the
        // version going down.
        EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 【GEOIP】有更新：localVer=99, newVer=10")));
    }
}

TEST_F(GeoTest, ABuiltInFileThatFailsItsMd5IsNotInstalled)
{
    // The built-in list gives GEOIP the MD5 of other content, so the store rejects the copy of
    // geoip.dat. GEOSITE's MD5 matches its file.
    writeBuiltIn(
        {record(GeoInfo::kGeoIp, 10, md5Hex("something else")), record(GeoInfo::kGeoSite, 10, md5Hex(kBuiltInSite))},
        kBuiltInIp, kBuiltInSite);

    runBuiltIn();

    // The folder started empty and the write failed, so no geoip.dat exists at all, not even a
    // partial one.
    EXPECT_FALSE(QFileInfo::exists(ipPath()));
    EXPECT_EQ(read(sitePath()), kBuiltInSite);
    auto records = installedRecords();
    ASSERT_TRUE(records);
    // A failed copy leaves no record for its type; only GEOSITE is recorded.
    EXPECT_EQ(typesOf(*records), std::vector<QString>{QStringLiteral("GEOSITE@10")});
    EXPECT_TRUE(
        log.has(QStringLiteral("[GeoManagerV2] 【assets/geo/geoip.dat】文件复制出错❌！！！。Geo 文件 MD5 校验失败")));
}

TEST_F(GeoTest, WithoutABuiltInListNothingIsWritten)
{
    // Without the built-in list, the run writes neither geo_config.json nor any rule file; it only
    // logs the two lines below.
    QFile::remove(assets + QStringLiteral("/assets/geo/geo_config.json"));

    runBuiltIn();

    EXPECT_FALSE(QFileInfo::exists(configPath()));
    EXPECT_FALSE(QFileInfo::exists(ipPath()));
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[GeoManagerV2] assets目录下没有geo配置文件！！！. error=")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 异常情况：assets内置的geo配置为空，无法更新Geo文件！！！")));
}

TEST_F(GeoTest, AnUnreadableLocalListCountsAsNone)
{
    install({}, "installed geoip", "installed geosite");
    // "version" is the string "10", not a number. The strict parser rejects that, so the run logs
    // the error, treats the local list as absent and copies both built-in files again.
    write(configPath(), "[{\"type\":\"GEOIP\",\"version\":\"10\",\"fileMd5\":\"\",\"fileUrl\":\"\"}]");

    runBuiltIn();

    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[GeoManagerV2] 获取本地Geo配置出错: ")));
    EXPECT_EQ(read(ipPath()), kBuiltInIp);
    ASSERT_TRUE(installedRecords());
    EXPECT_EQ(installedRecords()->size(), 2u);
}

// --- The server update ---

TEST_F(GeoTest, AServerUpdateReplacesWhatSucceededAndKeepsTheRecordOfWhatFailed)
{
    // The built-in check installs both files at version 10, so the server list at 20 is newer for
    // both types.
    runBuiltIn();
    const QByteArray site = "server geosite v20";
    const QString siteUrl = serve(https, QStringLiteral("/geo/geosite.dat"), site);
    // The GEOIP address answers 404, so its download fails while GEOSITE's succeeds.
    const QString ipUrl = serve(https, QStringLiteral("/geo/geoip.dat"), "gone", 404);

    runServer(
        {record(GeoInfo::kGeoIp, 20, md5Hex("whatever"), ipUrl), record(GeoInfo::kGeoSite, 20, md5Hex(site), siteUrl)});

    EXPECT_EQ(read(ipPath()), kBuiltInIp);
    EXPECT_EQ(read(sitePath()), site);
    auto records = installedRecords();
    ASSERT_TRUE(records);
    // GEOIP keeps its built-in record at 10 with the assets' MD5. GEOSITE's record takes the
    // server's version, MD5 and address.
    EXPECT_EQ(*records, (std::vector<GeoInfo>{record(GeoInfo::kGeoIp, 10, md5Hex(kBuiltInIp)),
                                              record(GeoInfo::kGeoSite, 20, md5Hex(site), siteUrl)}));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 文件下载失败，状态码: 404")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 【GEOIP】从服务器下载结束，是否成功=false")));
    EXPECT_TRUE(log.has(
        QStringLiteral("[GeoManagerV2] 合并前参数: finalResult={GEOIP: false, GEOSITE: true}, finalGeoListSize=2")));
    // Plain GETs, nothing of the service's.
    const std::vector<FakeRequest> requests = https.requestsTo(QStringLiteral("/geo/geosite.dat"));
    // Exactly one request reached the GEOSITE path: no retry or second fetch.
    ASSERT_EQ(requests.size(), 1u);
    const FakeRequest &request = requests.front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.headers.contains("authorization"));
}

TEST_F(GeoTest, WhenEveryDownloadFailsNothingIsWritten)
{
    runBuiltIn();
    // The content and inode of geo_config.json are kept to show below that a run with no
    // successful download neither rewrites nor renames it.
    const QByteArray configBefore = read(configPath());
    const ino_t config = inodeOf(configPath());
    const QString ipUrl = serve(https, QStringLiteral("/ip"), "server error", 500);
    // This answers 200, but with content whose MD5 differs from the record's, so the download
    // fails its check after arriving.
    const QString siteUrl = serve(https, QStringLiteral("/site"), "a file of another md5");

    // GEOIP's record has no MD5, which is accepted over HTTPS; it fails on the 500 status instead.
    runServer({record(GeoInfo::kGeoIp, 20, {}, ipUrl), record(GeoInfo::kGeoSite, 20, md5Hex("other"), siteUrl)});

    EXPECT_EQ(read(ipPath()), kBuiltInIp);
    EXPECT_EQ(read(sitePath()), kBuiltInSite);
    EXPECT_EQ(read(configPath()), configBefore);
    EXPECT_EQ(inodeOf(configPath()), config);
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 文件下载过程中出错: Geo 文件 MD5 校验失败")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 更新Geo文件失败！！！")));
    EXPECT_EQ(leftoverTemps(), QStringList());
}

TEST_F(GeoTest, WithoutInstalledRecordsFailedDownloadsLeaveNothingToRecord)
{
    // No records are installed and the only download fails with 503. Nothing succeeds, so there is
    // nothing to write into geo_config.json.
    const QString url = serve(https, QStringLiteral("/ip"), "", 503);

    runServer({record(GeoInfo::kGeoIp, 20, {}, url)});

    EXPECT_FALSE(QFileInfo::exists(configPath()));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] Geo没有文件需要更新")));
}

TEST_F(GeoTest, AServerListThatIsNotNewerFetchesNothing)
{
    runBuiltIn();
    const QString url = serve(https, QStringLiteral("/ip"), "never asked");

    // GEOIP at 10 equals the installed version and GEOSITE at 3 is lower. Neither is newer, so no
    // request reaches the server.
    runServer({record(GeoInfo::kGeoIp, 10, {}, url), record(GeoInfo::kGeoSite, 3, {}, url)});

    EXPECT_TRUE(https.requests().empty());
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 当前没有需要下载更新的文件")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] Geo没有文件需要更新")));
}

TEST_F(GeoTest, WithoutANetworkTheUpdateFailsWithoutAsking)
{
    runBuiltIn();
    const QByteArray configBefore = read(configPath());
    // With offline set, the network check reports no network; asked counts how often the manager
    // queried it.
    network.offline = true;
    const QString url = serve(https, QStringLiteral("/ip"), "never asked");

    runServer({record(GeoInfo::kGeoIp, 20, {}, url)});

    // The network is queried once, before any download, and no request follows.
    EXPECT_EQ(network.asked, 1);
    EXPECT_TRUE(https.requests().empty());
    EXPECT_EQ(read(configPath()), configBefore);
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 当前没有网络连接，无法更新Geo文件！！！")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 更新Geo文件失败！！！")));
}

TEST_F(GeoTest, DownloadAddressesAndTheirChecks)
{
    const QByteArray bytes = "server geoip v20";
    struct Case {
        const char *name;
        bool plainHttp;
        QString md5;
        QString address; // empty: served by the case's server
        bool installed;
        QString errorLine; // for a refused download
    };
    // The shared error line for addresses refused because of their scheme or because they are
    // empty.
    const QString unsupported = QStringLiteral("[GeoManagerV2] 文件下载过程中出错: Geo 下载地址不受支持");
    const std::vector<Case> cases = {
        {"https with an MD5", false, md5Hex(bytes), {}, true, {}},
        {"https without one: TLS vouches for the server", false, {}, {}, true, {}},
        {"http with an MD5", true, md5Hex(bytes).toUpper(), {}, true, {}},
        {"http without one",
         true,
         {},
         {},
         false,
         QStringLiteral("[GeoManagerV2] 文件下载过程中出错: Geo 明文下载缺少有效的 MD5")},
        {"http with a malformed one",
         true,
         md5Hex(bytes).left(31),
         {},
         false,
         QStringLiteral("[GeoManagerV2] 文件下载过程中出错: Geo 明文下载缺少有效的 MD5")},
        {"a local file", false, md5Hex(bytes), QStringLiteral("file:///etc/hostname"), false, unsupported},
        {"a resource", false, md5Hex(bytes), QStringLiteral("qrc:/assets/geo/geoip.dat"), false, unsupported},
        {"no address", false, md5Hex(bytes), QStringLiteral(""), false, unsupported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from both files installed at 10, with cleared request lists and log.
        // The server record at 20 is always newer, and the counts below belong to this case alone.
        install({record(GeoInfo::kGeoIp, 10), record(GeoInfo::kGeoSite, 10)}, "installed geoip", "installed geosite");
        https.clearRequests();
        http.clearRequests();
        log.lines.clear();
        // plainHttp picks the plain-HTTP server, so the served address starts with http.
        FakeHttpsServer &server = c.plainHttp ? http : https;
        QString address = serve(server, QStringLiteral("/geoip.dat"), bytes);
        // Only the refused-address cases replace the served address with their own. The route
        // still exists, but nothing requests it.
        if (!c.errorLine.isEmpty() && c.errorLine == unsupported)
            address = c.address;

        runServer({record(GeoInfo::kGeoIp, 20, c.md5, address)});

        // On any refusal, the installed file stays as it was.
        EXPECT_EQ(read(ipPath()), c.installed ? bytes : QByteArray("installed geoip"));
        // A refused download sends no request at all, whether refused for its scheme or for a
        // missing or malformed MD5 over plain HTTP. The check comes before the fetch.
        EXPECT_EQ(server.requests().size(), c.installed ? 1u : 0u);
        if (!c.errorLine.isEmpty()) {
            EXPECT_TRUE(log.has(c.errorLine)) << log.lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(GeoTest, ADownloadThatTakesLongerThan30SecondsFails)
{
    runBuiltIn();
    // The held reply never answers, so the download can only end through its timeout, which the
    // manual clock drives.
    https.on(QStringLiteral("/slow"), [](const FakeRequest &) {
        FakeReply reply;
        reply.hold = true;
        return reply;
    });
    // Pending starts the run without waiting for it, leaving the test free to move the clock.
    Pending<void> run(manager->checkAndUpdateGeoFilesWithCache(
        std::vector<GeoInfo>{record(GeoInfo::kGeoIp, 20, {}, https.origin() + QStringLiteral("/slow"))}));
    // Waiting for the request ensures the download, and with it its timer, is under way before
    // time moves.
    ASSERT_TRUE(waitUntil([&] { return !https.requestsTo(QStringLiteral("/slow")).empty(); }));
    // At 29 999 ms, 1 ms short of 30 s, the run must still be pending. The next 1 ms reaches 30
    // 000 ms and ends the download.
    clock.advance(29999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(run.done());

    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));

    // A timed-out download is logged as a failed update, not thrown to the caller.
    EXPECT_FALSE(run.failed());
    EXPECT_EQ(read(ipPath()), kBuiltInIp);
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[GeoManagerV2] 文件下载过程中出错: ")));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 更新Geo文件失败！！！")));
}

TEST_F(GeoTest, AServerTypeNeverBecomesAPath)
{
    runBuiltIn();
    const QByteArray site = "server geosite v20";
    const QString evilUrl = serve(https, QStringLiteral("/x"), "escaped");
    const QString siteUrl = serve(https, QStringLiteral("/geosite.dat"), site);

    // Path-like types map to no file name, so both records are ignored and their address is never
    // requested. That holds even for "../geoip", which contains a known name.
    runServer({record(QStringLiteral("../../x"), 20, md5Hex("escaped"), evilUrl),
               record(QStringLiteral("../geoip"), 20, md5Hex("escaped"), evilUrl),
               record(GeoInfo::kGeoSite, 20, md5Hex(site), siteUrl)});

    EXPECT_TRUE(https.requestsTo(QStringLiteral("/x")).empty());
    EXPECT_EQ(read(sitePath()), site);
    EXPECT_EQ(read(ipPath()), kBuiltInIp);
    auto records = installedRecords();
    ASSERT_TRUE(records);
    // The updated GEOSITE record comes first, followed by the GEOIP record kept from before.
    EXPECT_EQ(typesOf(*records), (std::vector<QString>{QStringLiteral("GEOSITE@20"), QStringLiteral("GEOIP@10")}));
    EXPECT_TRUE(log.has(QStringLiteral("[GeoManagerV2] 忽略未知的Geo类型: ../../x")));
    // Nothing new anywhere under the test's root but the three files.
    QStringList written;
    // Every file under the test's root, hidden ones included, is walked. Only the assets and the
    // three rule files may be there; no "x" was written anywhere.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(root.path()).relativeFilePath(it.next());
    written.sort();
    EXPECT_EQ(written, (QStringList{QStringLiteral("app_assets/assets/geo/geo_config.json"),
                                    QStringLiteral("app_assets/assets/geo/geoip.dat"),
                                    QStringLiteral("app_assets/assets/geo/geosite.dat"),
                                    QStringLiteral("data/VrelPellora/geo_config.json"),
                                    QStringLiteral("data/VrelPellora/geoip.dat"),
                                    QStringLiteral("data/VrelPellora/geosite.dat")}));
}

TEST_F(GeoTest, AListLackingATypeKeepsThatTypesRecordSoNoOlderFileComesBack)
{
    runBuiltIn();
    const QByteArray ip20 = "server geoip v20";
    const QByteArray site20 = "server geosite v20";
    const QByteArray site21 = "server geosite v21";
    const QString ipUrl = serve(https, QStringLiteral("/ip20"), ip20);
    runServer({record(GeoInfo::kGeoIp, 20, md5Hex(ip20), ipUrl),
               record(GeoInfo::kGeoSite, 20, md5Hex(site20), serve(https, QStringLiteral("/site20"), site20))});
    ASSERT_EQ(read(ipPath()), ip20);

    // The next configuration names only GEOSITE.
    const QString site21Url = serve(https, QStringLiteral("/site21"), site21);
    // This list names only GEOSITE, at 21.
    runServer({record(GeoInfo::kGeoSite, 21, md5Hex(site21), site21Url)});
    auto records = installedRecords();
    ASSERT_TRUE(records);
    // GEOIP's record at 20 is kept, after the list's own records. Without it, the next built-in
    // check would find no GEOIP record and copy version 10 back over version 20.
    EXPECT_EQ(*records, (std::vector<GeoInfo>{record(GeoInfo::kGeoSite, 21, md5Hex(site21), site21Url),
                                              record(GeoInfo::kGeoIp, 20, md5Hex(ip20), ipUrl)}));

    // The built-in check (start-up, every connect) finds GEOIP at 20.
    log.lines.clear();
    // The built-in 10 is below the installed 20 and 21, so nothing is copied.
    runBuiltIn();
    EXPECT_EQ(read(ipPath()), ip20);
    EXPECT_EQ(read(sitePath()), site21);
    EXPECT_EQ(log.count(QStringLiteral("[GeoManagerV2] 【assets/geo/")), 0);
}

// --- The queue of runs ---

TEST_F(GeoTest, BuiltInChecksShareARunAndAServerUpdateWaitsForTheRunBeforeIt)
{
    https.on(QStringLiteral("/slow"), [](const FakeRequest &) {
        FakeReply reply;
        reply.hold = true;
        return reply;
    });
    const QByteArray site = "server geosite v20";
    const QString siteUrl = serve(https, QStringLiteral("/site"), site);

    // A server update whose download hangs, then two built-in checks and a
    // second server update behind it.
    Pending<void> first(manager->checkAndUpdateGeoFilesWithCache(
        std::vector<GeoInfo>{record(GeoInfo::kGeoIp, 20, {}, https.origin() + QStringLiteral("/slow"))}));
    // Once the first server update's request is at the server, that run is surely under way before
    // the others are queued behind it.
    ASSERT_TRUE(waitUntil([&] { return !https.requestsTo(QStringLiteral("/slow")).empty(); }));
    // Two built-in checks are called while the first run hangs; the test expects them to share a
    // single run.
    Pending<void> builtInA(manager->checkAndUpdateGeoFilesWithCache());
    Pending<void> builtInB(manager->checkAndUpdateGeoFilesWithCache());
    Pending<void> second(manager->checkAndUpdateGeoFilesWithCache(
        std::vector<GeoInfo>{record(GeoInfo::kGeoSite, 20, md5Hex(site), siteUrl)}));
    // One pass of events gives a queued run the chance to start. None must: the start line is
    // logged only once.
    QCoreApplication::processEvents();
    EXPECT_FALSE(builtInA.done());
    EXPECT_FALSE(second.done());
    // The folder started empty and no built-in copy has run yet, so geoip.dat does not exist.
    EXPECT_FALSE(QFileInfo::exists(ipPath()));
    EXPECT_TRUE(https.requestsTo(QStringLiteral("/site")).empty());
    EXPECT_EQ(log.count(QStringLiteral("[GeoManagerV2] 开始geo文件更新检查")), 1);

    // Thirty seconds end the held download through its timeout. The first run finishes, and the
    // queued runs follow.
    clock.advance(30s);
    // After this wait, three start lines are expected: the first server update, one built-in run
    // for both A and B, and the second server update.
    ASSERT_TRUE(waitUntil([&] { return first.done() && builtInA.done() && builtInB.done() && second.done(); }));

    // One built-in run for both callers, between the two server updates.
    EXPECT_EQ(log.count(QStringLiteral("[GeoManagerV2] 开始geo文件更新检查")), 3);
    EXPECT_EQ(log.count(QStringLiteral("[GeoManagerV2] 【assets/geo/geoip.dat】文件已复制到本地")), 1);
    EXPECT_EQ(read(ipPath()), kBuiltInIp);
    EXPECT_EQ(read(sitePath()), site);
    // indexOf gives -1 when a line is absent, hence the check against 0. The download line must
    // come after the copy line, so the runs go in the order they were called.
    const int copied = log.lines.indexOf(QStringLiteral("[GeoManagerV2] 【assets/geo/geosite.dat】文件已复制到本地"));
    const int downloaded = log.lines.indexOf(QStringLiteral("[GeoManagerV2] 开始下载文件: ") + siteUrl);
    EXPECT_GE(copied, 0);
    EXPECT_GT(downloaded, copied);

    // Once it has ended, the next built-in check is a run of its own.
    runBuiltIn();
    // A check called after the shared run has ended is a fourth run, not part of the third.
    EXPECT_EQ(log.count(QStringLiteral("[GeoManagerV2] 开始geo文件更新检查")), 4);
}

TEST_F(GeoTest, AFailedRunFailsItsCallersAndTheNextRunStartsAllTheSame)
{
    // The rule folder cannot be made: a file stands where it should be.
    const QString blocked = root.filePath(QStringLiteral("blocked"));
    write(blocked, "a file");
    // A file named "blocked" stands where the rule folder's parent should be. Creating the folder
    // then fails, and the manager reads `folder` through its lambda on each run.
    folder = blocked + QStringLiteral("/VrelPellora");

    Pending<void> failed(manager->checkAndUpdateGeoFilesWithCache());
    ASSERT_TRUE(waitUntil([&] { return failed.done(); }));
    // This error reaches the caller, unlike a failed download.
    EXPECT_TRUE(failed.failed());

    // Once `folder` is restored, the next run starts and succeeds, so the failed run left the
    // queue free.
    folder = root.filePath(QStringLiteral("data/VrelPellora"));
    runBuiltIn();
    EXPECT_EQ(read(ipPath()), kBuiltInIp);
}

// --- The seam and the installed versions ---

TEST_F(GeoTest, TheSeamStartsTheUpdateOfAConfigurationsList)
{
    runBuiltIn();
    const QByteArray site = "server geosite v20";
    const QString siteUrl = serve(https, QStringLiteral("/site"), site);
    // The manager is used through its GeoFiles interface. updateGeoFiles takes JSON and does not
    // wait, hence the polling below.
    GeoFiles &seam = *manager;

    seam.updateGeoFiles(Json::array({record(GeoInfo::kGeoSite, 20, md5Hex(site), siteUrl).toJson()}));
    ASSERT_TRUE(waitUntil([&] {
        auto records = installedRecords();
        return records &&
               typesOf(*records) == std::vector<QString>{QStringLiteral("GEOSITE@20"), QStringLiteral("GEOIP@10")};
    }));
    EXPECT_EQ(read(sitePath()), site);

    // A list with an element of another shape starts nothing.
    log.lines.clear();
    // Here "version" is a string, and the next call passes an object instead of an array. Neither
    // call starts a run, as the zero count of start lines shows.
    seam.updateGeoFiles(Json::parse(R"([{"type":"GEOIP","version":"30","fileMd5":"","fileUrl":""}])"));
    seam.updateGeoFiles(Json::object());
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[GeoManagerV2] 服务器Geo配置无效: ")));
    EXPECT_TRUE(log.has(QStringLiteral("解析Geo配置失败，数据格式不正确")));
    EXPECT_EQ(log.count(QStringLiteral("[GeoManagerV2] 开始geo文件更新检查")), 0);
}

TEST_F(GeoTest, InstalledVersions)
{
    // With no geo_config.json, the result is no pair at all rather than a pair of missing
    // versions.
    EXPECT_EQ(runSync(manager->getLocalGeoVersion()), std::nullopt);

    // Two records name geosite.dat, "geosite" at 7 and GEOSITE at 8. No record names geoip.dat.
    install({record(QStringLiteral("geosite"), 7), record(GeoInfo::kGeoSite, 8)}, "ip", "site");
    auto versions = runSync(manager->getLocalGeoVersion());
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->first, std::nullopt);
    // The test expects 7, the version of the first record in the list that names geosite.dat.
    EXPECT_EQ(versions->second, 7);
    // versionsText writes a missing version as null.
    EXPECT_EQ(GeoManagerV2::versionsText(*versions), QStringLiteral("Pair(null, 7)"));

    runBuiltIn();
    versions = runSync(manager->getLocalGeoVersion());
    ASSERT_TRUE(versions);
    // The built-in check replaced both (GEOSITE was at 8), and the record of
    // "geosite" with them: it names the same file.
    EXPECT_EQ(GeoManagerV2::versionsText(*versions), QStringLiteral("Pair(10, 10)"));
}

TEST(GeoInfoTest, ParsesStrictlyAndWritesMembersInOrder)
{
    // This test stands outside the GeoTest fixture, so it sets up its own memory store and log
    // capture.
    ScopedMemoryStore store;
    LogCapture log;
    const auto list = GeoInfo::parseGeoConfig(
        Json::parse(R"([{"fileUrl":"https://x/ip","fileMd5":"ab","version":3,"type":"GEOIP"}])"));
    ASSERT_TRUE(list);
    // The input lists the members in another order; toJson writes type, version, fileMd5 and
    // fileUrl in that fixed order.
    EXPECT_EQ(list->front().toJson().dump(), R"({"type":"GEOIP","version":3,"fileMd5":"ab","fileUrl":"https://x/ip"})");
    EXPECT_FALSE(list->front().needUpdate);
    EXPECT_TRUE(log.has(QStringLiteral("解析Geo配置成功")));

    // A null value and an object give no list. The elements below throw GeoConfigError instead: a
    // version written as 3.0, a null MD5, a numeric type, a missing fileUrl, and an element that
    // is an array.
    EXPECT_EQ(GeoInfo::parseGeoConfig(Json()), std::nullopt);
    EXPECT_EQ(GeoInfo::parseGeoConfig(Json::object()), std::nullopt);
    for (const char *bad : {R"([{"type":"GEOIP","version":3.0,"fileMd5":"","fileUrl":""}])",
                            R"([{"type":"GEOIP","version":3,"fileMd5":null,"fileUrl":""}])",
                            R"([{"type":1,"version":3,"fileMd5":"","fileUrl":""}])",
                            R"([{"type":"GEOIP","version":3,"fileMd5":""}])", R"([[]])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(GeoInfo::parseGeoConfig(Json::parse(bad)), GeoConfigError);
    }

    struct Case {
        const char *type;
        std::optional<QString> file;
    };
    // The type is matched to a file name without regard to case, so "GeoIp" gives geoip.dat.
    // Path-like and empty types give no file name.
    for (const Case &c : {Case{"GEOIP", QStringLiteral("geoip.dat")}, Case{"geosite", QStringLiteral("geosite.dat")},
                          Case{"GeoIp", QStringLiteral("geoip.dat")}, Case{"../../x", std::nullopt},
                          Case{"geoip/../../x", std::nullopt}, Case{"", std::nullopt}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(record(QString::fromUtf8(c.type), 1).fileName(), c.file);
    }
}
