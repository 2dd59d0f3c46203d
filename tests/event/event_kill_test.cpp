// No usage event is lost when the process is killed: a child process reports
// events and is killed with SIGKILL (with consent before any upload, or while
// its upload is in flight and unanswered; before consent right after the
// reports, before its event loop turns again); a later start in this process
// sends every one.

#include "event_support.h"
#include "fakes/fake_event_log.h"
#include "fakes/test_tls.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <set>

TEST(EventKillTest, EventsReportedBeforeAKillAreSentAfterTheNextStart)
{
    struct Case {
        const char *name;
        int count;
        bool consent;    // else the child kills itself right after reporting
        bool holdUpload; // the child's upload reaches the service and gets no answer
    };
    const std::vector<Case> cases = {
        {"killed before any upload", 7, true, false},
        {"killed during an unanswered upload", 25, true, true},
        {"killed right after reporting before consent", 50, false, false},
    };
    QTemporaryDir certificates;
    const QString authority = certificates.filePath(QStringLiteral("authority.pem"));
    {
        QFile out(authority);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(TestTls::instance().authority().toPem());
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir storeFolder;
        QTemporaryDir trackerFolder;
        FakeHttpsServer server;
        ASSERT_TRUE(server.start());
        FakeEventLog events(server);
        if (c.holdUpload) {
            FakeReply held;
            held.hold = true;
            events.script({held});
        }

        QProcess child;
        child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/event_kill_child"));
        child.setArguments({storeFolder.path(), trackerFolder.path(), server.origin(), QString::number(c.count),
                            authority, QLatin1String(c.consent ? "consent" : "before-consent")});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        QByteArray out;
        ASSERT_TRUE(waitUntil([&] {
            out += child.readAllStandardOutput();
            return out.contains('\n') || child.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(out, QByteArray("reported\n"));
        if (c.holdUpload)
            ASSERT_TRUE(waitUntil([&] { return events.uploadCount() == 1; }));
        else
            EXPECT_EQ(events.uploadCount(), 0);
        if (c.consent)
            child.kill();
        ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        events.clear();
        events.script({FakeEventLog::withCode(0)});

        // The next start, in this process, on the same folders.
        ManualTime time;
        ScopedStore store(std::make_shared<SPStore>(folderOpener(storeFolder.path())));
        runSync(SPUtils::init());
        ScopedTracker tracker;
        ScopedEventSdk sdk;
        sdk->storageFolder = trackerFolder.path();
        sdk->deviceInfoProvider = std::make_shared<FixedDeviceInfo>();
        TestOrigins origins{[&server] { return server.origin(); }};
        ScopedRegistration<ServiceDomains> domain{&origins};
        runSync(EventSdk::restorePendingEvents());
        EXPECT_EQ(EventSdk::pendingEvents().size(), c.consent ? 0u : static_cast<size_t>(c.count));
        runSync(EventSdk::init());
        UserInfo user;
        user.uid = QStringLiteral("next-start");
        runSync(EventSdk::setUserInfo(user));
        for (int i = 0; i < 5 && MyEventTracker::impl()->storage().getStoredEventsCount() > 0; ++i)
            runSync(EventSdk::flushEvents());

        std::set<QString> sent;
        for (const QString &name : events.eventNames())
            sent.insert(name);
        for (int i = 0; i < c.count; ++i)
            EXPECT_TRUE(sent.count(QStringLiteral("kill_%1").arg(i))) << "lost kill_" << i;
        EXPECT_EQ(MyEventTracker::impl()->storage().getStoredEventsCount(), 0);
        EXPECT_TRUE(SPUtils::records(QLatin1String(EventSdk::kPendingEventsKey)).isEmpty());
        if (auto platform = SPUtils::current().platformStore())
            runSync(platform->flush());
    }
}
