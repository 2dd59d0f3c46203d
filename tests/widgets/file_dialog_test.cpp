// The media picker's dialogs: the desktop's chooser through a portal (a fake
// one on a session bus of the test's own) and the toolkit's dialog in a
// window of its own, and the folder both start in.

#include "support/async_support.h"
#include "widgets/media/desktop_file_picker.h"
#include "widgets/media/portal_file_dialog.h"
#include "widgets/media/widget_file_dialog.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// The portal's file chooser: records each request and answers it as told.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    // What the fake keeps of each accepted OpenFile call: the arguments as received and the
    // request object path it built for the answer.
    struct Request {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString handle;
    };

    // Claims the portal's service name and exports this object at the portal's path on the given
    // connection. The client has to reach it by that name, so the connection must be to the same
    // bus as the client's.
    explicit FakePortal(QDBusConnection bus) : _bus(bus)
    {
        _bus.registerService(PortalFileDialog::kService);
        _bus.registerObject(PortalFileDialog::kPath, this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    }

    // Exported as the interface's read-only "version" property through ExportAllProperties.
    uint version() const { return 4; }

    // Appended in call order; refused calls are not recorded.
    std::vector<Request> requests;
    // Response code for the next answers; the test uses 0 for chosen, 1 for cancelled and 2 for
    // any other ending.
    uint answerCode = 0;
    // Sent under the "uris" key of the answer; the fake converts none of them.
    QStringList answerUris;
    // When set, OpenFile answers with an AccessDenied error and sends no Response signal.
    bool refuse = false;

public slots:
    // Builds the request path from the caller's unique bus name and its handle_token option. For
    // example, sender ":1.42" with token "t7" loses its leading ':' and has '.' turned into '_',
    // giving kPath + "/request/1_42/t7".
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title, const QVariantMap &options)
    {
        // With an error reply queued, the empty path returned below is not sent to the caller.
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return {};
        }
        // message() is valid only while a call is being handled, so the sender is read here and
        // not in the timer.
        QString sender = message().service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = PortalFileDialog::kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                               options.value(QStringLiteral("handle_token")).toString();
        requests.push_back({parentWindow, title, options, handle});
        // The user answers after the request was taken.
        QTimer::singleShot(0, this, [this, handle] {
            // answerCode and answerUris are read when the timer fires, not when the call arrived.
            // The signal is sent from the handle path on the Request interface, with a body of a
            // code and a string-to-variant map.
            QDBusMessage response = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            response << answerCode << QVariantMap{{QStringLiteral("uris"), answerUris}};
            _bus.send(response);
        });
        // The same path the Response signal will come from; the test checks that it ends with the
        // token.
        return QDBusObjectPath(handle);
    }

private:
    // A handle to the connection the object was exported on; responses go out through it.
    QDBusConnection _bus;
};

namespace {

// A message bus of the test's own, with no services to start on demand.
class PrivateBus {
public:
    // Writes a config into a temporary folder, starts dbus-daemon with it and takes the first line
    // the daemon prints as the bus address. If any step fails, address stays empty, and the test
    // asserts on that. The policy lets any connection own any name, so the fake can claim the
    // portal's name.
    PrivateBus()
    {
        QFile config(_folder.filePath(QStringLiteral("bus.conf")));
        // Without a config the daemon is never started and address stays empty.
        if (!config.open(QIODevice::WriteOnly))
            return;
        // %1 becomes the socket path inside the temporary folder, so each instance listens on its
        // own socket.
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                         .arg(_folder.filePath(QStringLiteral("bus")))
                         .toUtf8());
        // Closed first so the whole config is on disk before the daemon reads it.
        config.close();
        // --nofork keeps the daemon as the process QProcess tracks, so terminate() reaches it;
        // --print-address makes its first stdout line the address.
        _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // Waits up to 10 s for the start and up to 10 s for a line; qWaitFor keeps the event loop
        // running meanwhile.
        if (_daemon.waitForStarted(10000) && QTest::qWaitFor([this] { return _daemon.canReadLine(); }, 10000))
            address = QString::fromUtf8(_daemon.readLine().trimmed());
    }
    // Closes the named connections before stopping the daemon. The daemon gets 5 s to exit on
    // terminate(), then it is killed and awaited again.
    ~PrivateBus()
    {
        for (const QString &name : _names)
            QDBusConnection::disconnectFromBus(name);
        _daemon.terminate();
        if (!_daemon.waitForFinished(5000))
            _daemon.kill();
        _daemon.waitForFinished(5000);
    }

    // A connection of its own to the bus.
    QDBusConnection connect(const QString &name)
    {
        // Remembered so the destructor can disconnect it. connectToBus hands back an existing
        // connection of the same name, so client and portal need different names to get unique
        // names of their own.
        _names << name;
        return QDBusConnection::connectToBus(address, name);
    }

    // Empty when the daemon did not start or printed no line within the wait.
    QString address;

private:
    // Holds the config and the socket. Members are destroyed in reverse order, so the folder is
    // removed only after the process object is gone.
    QTemporaryDir _folder;
    QProcess _daemon;
    QStringList _names;
};

// The filters of a request as "name: pattern pattern ...".
QStringList filtersOf(const QVariantMap &options)
{
    // The filters option arrives unconverted as a QDBusArgument of the form a(sa(us)). Each entry
    // is flattened to "name: kind:pattern ...", for example "图片/视频: 0:*.jpg 0:*.JPG", where kind 0
    // is a glob in the portal's terms.
    QStringList out;
    const QDBusArgument filters = options.value(QStringLiteral("filters")).value<QDBusArgument>();
    filters.beginArray();
    while (!filters.atEnd()) {
        QString name;
        QStringList patterns;
        filters.beginStructure();
        filters >> name;
        filters.beginArray();
        while (!filters.atEnd()) {
            uint kind = 0;
            QString pattern;
            filters.beginStructure();
            filters >> kind >> pattern;
            filters.endStructure();
            // The kind is kept next to each pattern, so a wrong kind fails the comparison too.
            patterns << QString::number(kind) + QLatin1Char(':') + pattern;
        }
        filters.endArray();
        filters.endStructure();
        out << name + QStringLiteral(": ") + patterns.join(QLatin1Char(' '));
    }
    filters.endArray();
    return out;
}

// Runs a real bus client against the fake portal. It is skipped where no dbus-daemon is installed,
// and non-ASCII folder and title values exercise the UTF-8 encoding.
TEST(PortalFileDialog, AsksThePortalsChooserAndGivesItsAnswer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection client = bus.connect(QStringLiteral("picker-client"));
    ASSERT_TRUE(client.isConnected());
    const QString folder = QStringLiteral("/home/u/图片");
    const QString title = QStringLiteral("选择图片或视频");
    const QStringList nameFilters{QStringLiteral("图片/视频 (*.jpg *.png *.mp4)")};

    // Nothing answers on the bus yet.
    EXPECT_FALSE(runSync(PortalFileDialog(client, QString(), folder).available()));

    // Built only after the "nothing answers" check and on a connection of its own, so its unique
    // name differs from the client's.
    FakePortal portal(bus.connect(QStringLiteral("picker-portal")));
    PortalFileDialog dialog(client, QStringLiteral("x11:2a"), folder);
    EXPECT_TRUE(runSync(dialog.available()));

    // paths is what openFiles is expected to give: the local paths for code 0 and nothing for any
    // other code.
    struct Case {
        const char *name;
        uint code;
        QStringList uris;
        std::optional<QStringList> paths;
    };
    const Case cases[] = {
        {"chosen",
         0,
         {"file:///tmp/a.png", "file:///tmp/%E5%9B%BE%20%E7%89%87.mp4"},
         QStringList{"/tmp/a.png", "/tmp/图 片.mp4"}},
        {"cancelled", 1, {}, std::nullopt},
        {"ended otherwise", 2, {}, std::nullopt},
    };
    // runSync finishes each request before the next case changes the answer, so every answer goes
    // to its own request. In the chosen case the percent-escaped second URI has to come back as
    // its decoded local path.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        portal.answerCode = c.code;
        portal.answerUris = c.uris;
        EXPECT_EQ(runSync(dialog.openFiles(title, nameFilters)), c.paths);
    }

    // What each request asked of the chooser.
    ASSERT_EQ(portal.requests.size(), 3u);
    // The first request is the "chosen" one.
    const FakePortal::Request &asked = portal.requests.front();
    EXPECT_EQ(asked.parentWindow, QStringLiteral("x11:2a"));
    EXPECT_EQ(asked.title, title);
    EXPECT_EQ(asked.options.value(QStringLiteral("multiple")), QVariant(true));
    // The folder goes as a NUL-terminated UTF-8 byte array, so one extra '\0' byte is expected
    // after it.
    EXPECT_EQ(asked.options.value(QStringLiteral("current_folder")).toByteArray(), folder.toUtf8().append('\0'));
    EXPECT_TRUE(
        asked.handle.endsWith(QLatin1Char('/') + asked.options.value(QStringLiteral("handle_token")).toString()));
    // The name loses its parenthesised part, and each pattern is followed by an upper-case copy,
    // all as kind 0.
    EXPECT_EQ(filtersOf(asked.options),
              QStringList{QStringLiteral("图片/视频: 0:*.jpg 0:*.JPG 0:*.png 0:*.PNG 0:*.mp4 0:*.MP4")});
    EXPECT_NE(portal.requests[1].handle, asked.handle) << "each request has a token of its own";

    // A refused request fails, so that the caller can fall back.
    portal.refuse = true;
    // The AccessDenied reply surfaces as an exception from the awaited task; the refused call adds
    // no request.
    EXPECT_THROW(runSync(dialog.openFiles(title, nameFilters)), std::exception);
}

TEST(PortalFileDialog, FiltersOfNameFilters)
{
    using Filter = PortalFileDialog::Filter;
    // "*.MOV" also gives "*.mov": each pattern is followed by its case-swapped copy. A filter with
    // no parentheses keeps its whole text as the name and matches "*".
    EXPECT_EQ(PortalFileDialog::filtersOf({QStringLiteral("图片/视频 (*.jpg *.MOV)"), QStringLiteral("全部")}),
              (QList<Filter>{{QStringLiteral("图片/视频"), {"*.jpg", "*.JPG", "*.MOV", "*.mov"}},
                             {QStringLiteral("全部"), {"*"}}}));
}

// The toolkit's dialog is a window of its own, modal, of a usable size, with
// the given title, starting in the given folder with the filters; it gives the chosen files, or
// nothing when cancelled.
TEST(WidgetFileDialog, AWindowOfItsOwnThatGivesTheChosenFiles)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("a.png"));
    // The file only has to exist, because the dialog accepts existing files only.
    QFile(picture).open(QIODevice::WriteOnly);
    const QStringList filters{QStringLiteral("图片/视频 (*.jpg *.png)")};

    // A fresh dialog for each pass: first a file is chosen, then the dialog is cancelled.
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        WidgetFileDialog dialog(nullptr, folder.path());
        // The task starts at once, but the dialog shows asynchronously, so it is looked up by
        // polling below.
        Pending<std::optional<QStringList>> picked(dialog.openFiles(QStringLiteral("选择图片或视频"), filters));
        QFileDialog *shown = nullptr;
        // Scans the top-level widgets for a visible one named mediaFileDialog; if several match,
        // the last one wins.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("mediaFileDialog") && widget->isVisible())
                    shown = qobject_cast<QFileDialog *>(widget);
            }
            return shown != nullptr;
        }));
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("选择图片或视频"));
        EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFiles);
        // Compared as canonical paths, because the temporary folder may be reached through a
        // symlink.
        EXPECT_EQ(QDir(shown->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        EXPECT_EQ(shown->nameFilters(), filters);
        EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
        EXPECT_GE(shown->width(), WidgetFileDialog::kSize.width());
        EXPECT_GE(shown->height(), WidgetFileDialog::kSize.height());
        if (choose) {
            shown->selectFile(picture);
            // QFileDialog::accept is protected, so it is called as a slot through the meta-object.
            QMetaObject::invokeMethod(shown, "accept");
        } else {
            shown->reject();
        }
        // The chosen file comes back by its full path, and a cancelled dialog gives nullopt.
        EXPECT_EQ(waitFor(picked), choose ? std::optional<QStringList>(QStringList{picture}) : std::nullopt);
    }
}

TEST(DesktopFilePicker, StartsInThePicturesFolderElseHome)
{
    QTemporaryDir dir;
    const QString pictures = dir.filePath(QStringLiteral("图片"));
    QDir().mkpath(pictures);
    const QString file = dir.filePath(QStringLiteral("note.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString home = dir.path();
    // The first argument is used only when it names an existing folder. A missing path, an empty
    // string and a plain file all fall back to home.
    EXPECT_EQ(DesktopFilePicker::startFolderOf(pictures, home), pictures);
    EXPECT_EQ(DesktopFilePicker::startFolderOf(dir.filePath(QStringLiteral("missing")), home), home);
    EXPECT_EQ(DesktopFilePicker::startFolderOf(QString(), home), home);
    EXPECT_EQ(DesktopFilePicker::startFolderOf(file, home), home);
}

} // namespace

#include "file_dialog_test.moc"
