// The real program on a virtual desktop with a system tray, on its shell
// (consent stored; the tray follows the home screen's boost): hidden to the tray
// by a close of its window, then ended through the tray menu's "退出" or by a
// termination signal. Each way ends with exit code 0 after the program's proxy
// clean-up. Needs Xvfb, icewm (a window manager whose taskbar holds a system
// tray) and xdotool (the pointer); scripts/setup.sh installs them.

#include "utils/utils_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStartLimitMs = 60000;
constexpr int kStepLimitMs = 20000;

template<typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
XReply<T> reply(T *value)
{
    return XReply<T>(value, &std::free);
}

// A virtual X display with a window manager, its taskbar and system tray.
class TrayDesktop {
public:
    // The first tool this machine lacks, or nothing.
    static QString missingTool()
    {
        for (const char *tool : {"Xvfb", "icewm", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        }
        return {};
    }

    ~TrayDesktop()
    {
        if (_x)
            xcb_disconnect(_x);
        for (QProcess *process : {&_windowManager, &_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Starts the display and the window manager and waits for the tray.
    bool start(QString *error)
    {
        if (!_home.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        // Xvfb picks a free display itself and writes its number to the pipe.
        int pipe[2];
        if (::pipe(pipe) != 0) {
            *error = QStringLiteral("no pipe");
            return false;
        }
        ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QString::number(pipe[1]),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        ::close(pipe[1]);
        const std::optional<int> number = readDisplayNumber(pipe[0]);
        ::close(pipe[0]);
        if (!_server.waitForStarted() || !number) {
            *error = QStringLiteral("Xvfb did not start");
            return false;
        }
        _display = QStringLiteral(":%1").arg(*number);
        _x = xcb_connect(_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(_x)) {
            *error = QStringLiteral("cannot connect to ") + _display;
            return false;
        }
        _root = xcb_setup_roots_iterator(xcb_get_setup(_x)).data->root;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), _display);
        env.insert(QStringLiteral("HOME"), _home.path());
        _windowManager.setProcessEnvironment(env);
        _windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _windowManager.setStandardOutputFile(QProcess::nullDevice());
        _windowManager.start(QStringLiteral("icewm"), {});
        const xcb_atom_t tray = atom("_NET_SYSTEM_TRAY_S0");
        if (!QTest::qWaitFor([&] { return selectionOwner(tray) != XCB_NONE; }, kStepLimitMs)) {
            *error = QStringLiteral("the window manager's system tray did not come up");
            return false;
        }
        return true;
    }

    QString display() const { return _display; }

    xcb_atom_t atom(const char *name)
    {
        auto answer = reply(xcb_intern_atom_reply(_x, xcb_intern_atom(_x, 0, uint16_t(strlen(name)), name), nullptr));
        return answer ? answer->atom : XCB_NONE;
    }

    struct Window {
        xcb_window_t id = XCB_NONE;
        QRect rect; // in root coordinates
    };

    // The windows of the process `pid` that are in view, in stacking order.
    std::vector<Window> viewableWindowsOf(qint64 pid)
    {
        std::vector<Window> found;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        std::vector<xcb_window_t> pending{_root};
        while (!pending.empty()) {
            const xcb_window_t window = pending.back();
            pending.pop_back();
            auto tree = reply(xcb_query_tree_reply(_x, xcb_query_tree(_x, window), nullptr));
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                pending.push_back(children[i]);
            if (window == _root || cardinal(window, pidAtom) != std::optional<quint32>(quint32(pid)))
                continue;
            auto attributes =
                reply(xcb_get_window_attributes_reply(_x, xcb_get_window_attributes(_x, window), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (std::optional<QRect> rect = rootRect(window))
                found.push_back({window, *rect});
        }
        return found;
    }

    // The number of 32-bit values of the window's property `name`.
    quint32 propertyLength(xcb_window_t window, const char *name)
    {
        auto answer = reply(xcb_get_property_reply(
            _x, xcb_get_property(_x, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
        return answer ? quint32(xcb_get_property_value_length(answer.get()) / 4) : 0;
    }

    // What a window manager's close button sends.
    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(_x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(_x);
    }

    // Moves the pointer to `point` and clicks `button` there.
    bool click(QPoint point, int button)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), _display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                       QString::number(point.y()), QStringLiteral("click"), QString::number(button)});
        return xdotool.waitForFinished(kStepLimitMs) && xdotool.exitCode() == 0;
    }

private:
    static std::optional<int> readDisplayNumber(int fd)
    {
        QByteArray text;
        pollfd wait = {fd, POLLIN, 0};
        while (!text.contains('\n') && ::poll(&wait, 1, kStepLimitMs) > 0) {
            char buffer[16];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, int(got));
        }
        bool ok = false;
        const int number = text.trimmed().toInt(&ok);
        return ok ? std::optional<int>(number) : std::nullopt;
    }

    xcb_window_t selectionOwner(xcb_atom_t selection)
    {
        auto answer = reply(xcb_get_selection_owner_reply(_x, xcb_get_selection_owner(_x, selection), nullptr));
        return answer ? answer->owner : XCB_NONE;
    }

    std::optional<quint32> cardinal(xcb_window_t window, xcb_atom_t property)
    {
        auto answer = reply(xcb_get_property_reply(
            _x, xcb_get_property(_x, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4)
            return std::nullopt;
        return *static_cast<const quint32 *>(xcb_get_property_value(answer.get()));
    }

    std::optional<QRect> rootRect(xcb_window_t window)
    {
        auto geometry = reply(xcb_get_geometry_reply(_x, xcb_get_geometry(_x, window), nullptr));
        auto origin =
            reply(xcb_translate_coordinates_reply(_x, xcb_translate_coordinates(_x, window, _root, 0, 0), nullptr));
        if (!geometry || !origin)
            return std::nullopt;
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    QTemporaryDir _home;
    QProcess _server;
    QProcess _windowManager;
    QString _display;
    xcb_connection_t *_x = nullptr;
    xcb_window_t _root = XCB_NONE;
};

// The built program with a private data, configuration and runtime folder;
// its close choice remembered as "hide to the tray", its log switched on.
class TrayProgram {
public:
    explicit TrayProgram(const QString &display) : _display(display) {}

    ~TrayProgram()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    void start()
    {
        const QString data = _folders.filePath(QStringLiteral("data"));
        std::shared_ptr<PreferencesStore> store =
            runSync(PreferencesStore::open(data + QStringLiteral("/VrelPellora/preferences")));
        ASSERT_TRUE(runSync(store->setValue(QStringLiteral("record_log"), true)));
        ASSERT_TRUE(runSync(store->setValue(QStringLiteral("is_showed_desktop_exit_remind"), true)));
        ASSERT_TRUE(runSync(store->setValue(QStringLiteral("desktop_exit_type"), QStringLiteral("tray"))));
        // Consent given before: the splash leads to the shell, whose home
        // screen the tray needs.
        ASSERT_TRUE(runSync(store->setValue(QStringLiteral("is_agree_agreement"), true)));
        runSync(store->flush());
        store.reset();

        // Every service the program asks is on loopback, where nothing listens.
        const QString settings = _folders.filePath(QStringLiteral("settings.json"));
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"api.origin": "https://127.0.0.1:9", "web.origin": "https://127.0.0.1:9",
                      "api.backupOrigin": "https://127.0.0.1:9", "web.backupOrigin": "https://127.0.0.1:9",
                      "domains.emergencyListUrl": "https://127.0.0.1:9/service-domains.txt",
                      "reachability.hostA": "127.0.0.1", "reachability.hostB": "127.0.0.1",
                      "reachability.port": "9"})");
        file.close();

        const QString runtime = _folders.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), _display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("VREL_SETTINGS_FILE"), settings);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _folders.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), _folders.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        // No session bus (and none started for the program): the tray is the
        // window manager's.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + _folders.filePath(QStringLiteral("no-bus")));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(PROGRAM_FILE), {});
        ASSERT_TRUE(_process.waitForStarted(kStepLimitMs));
    }

    qint64 pid() const { return _process.processId(); }

    QString output()
    {
        _output += _process.readAll();
        return QString::fromUtf8(_output);
    }

    bool waitForLine(const QString &line, int limitMs)
    {
        return QTest::qWaitFor([&] { return output().contains(line); }, limitMs);
    }

    bool waitForExit(int limitMs)
    {
        const bool ended = QTest::qWaitFor([&] { return _process.state() == QProcess::NotRunning; }, limitMs);
        output();
        return ended;
    }

    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }
    int exitCode() const { return _process.exitCode(); }

private:
    QString _display;
    QTemporaryDir _folders;
    QProcess _process;
    QByteArray _output;
};

// The program's main window: the large window of its own in view.
std::optional<TrayDesktop::Window> mainWindow(TrayDesktop &desktop, qint64 pid)
{
    for (const TrayDesktop::Window &window : desktop.viewableWindowsOf(pid)) {
        if (window.rect.width() >= 300 && window.rect.height() >= 300)
            return window;
    }
    return std::nullopt;
}

// The tray icon: a small window of the program's in view.
std::optional<TrayDesktop::Window> trayIcon(TrayDesktop &desktop, qint64 pid)
{
    for (const TrayDesktop::Window &window : desktop.viewableWindowsOf(pid)) {
        if (window.rect.width() <= 64 && window.rect.height() <= 64)
            return window;
    }
    return std::nullopt;
}

// The program's main window once it is set up: its icon is set in the same
// step as the interception of its close.
void waitForTheWindow(TrayDesktop &desktop, TrayProgram &program, std::optional<TrayDesktop::Window> *window)
{
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            *window = mainWindow(desktop, program.pid());
            return *window && desktop.propertyLength((*window)->id, "_NET_WM_ICON") > 2;
        },
        kStartLimitMs))
        << "no main window with an icon\n"
        << program.output().toStdString();
}

// Closes the window the way a window manager does; the remembered choice
// hides it to the tray. Gives the tray icon.
void hideToTheTray(TrayDesktop &desktop, TrayProgram &program, xcb_window_t window,
                   std::optional<TrayDesktop::Window> *icon)
{
    desktop.requestClose(window);
    ASSERT_TRUE(program.waitForLine(QStringLiteral("onWindowClose：应用已隐藏到系统托盘"), kStepLimitMs))
        << program.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            *icon = trayIcon(desktop, program.pid());
            return icon->has_value() && !mainWindow(desktop, program.pid());
        },
        kStepLimitMs))
        << "the tray icon is not in view, or the window did not go\n"
        << program.output().toStdString();
}

TEST(TrayProgram, EndsCleanlyWhileItsTrayIconExists)
{
    const QString missing = TrayDesktop::missingTool();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/setup.sh installs it)";
    TrayDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();

    enum class Way { trayMenuExit, terminationSignal };
    struct Case {
        const char *name;
        Way way;
        QStringList lines; // each in the program's output
    };
    const QString cleanUp = QStringLiteral("[ProxyPlugin] Unloading LibXray DLL...");
    const Case cases[] = {
        {"the tray menu's 退出", Way::trayMenuExit,
         {QStringLiteral("TrayManager: 用户选择退出应用"), QStringLiteral("TrayService: 处理退出应用"), cleanUp}},
        {"SIGTERM", Way::terminationSignal, {cleanUp}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrayProgram program(desktop.display());
        ASSERT_NO_FATAL_FAILURE(program.start());
        const qint64 pid = program.pid();

        std::optional<TrayDesktop::Window> window;
        ASSERT_NO_FATAL_FAILURE(waitForTheWindow(desktop, program, &window));
        ASSERT_TRUE(program.waitForLine(QStringLiteral("[HomeController] HomeController 初始化开始"), kStartLimitMs))
            << program.output().toStdString();
        std::optional<TrayDesktop::Window> icon;
        ASSERT_NO_FATAL_FAILURE(hideToTheTray(desktop, program, window->id, &icon));

        if (c.way == Way::terminationSignal) {
            ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
        } else {
            const std::vector<TrayDesktop::Window> before = desktop.viewableWindowsOf(pid);
            // The menu: a new window of the program's; "退出" is its last item.
            std::optional<TrayDesktop::Window> menu;
            const auto menuShown = [&] {
                for (const TrayDesktop::Window &w : desktop.viewableWindowsOf(pid)) {
                    bool known = false;
                    for (const TrayDesktop::Window &b : before)
                        known = known || b.id == w.id;
                    if (!known && w.rect.height() > 30)
                        menu = w;
                }
                return menu.has_value();
            };
            // The tray may still be placing the icon when it is first seen, and a
            // click on a loaded machine can then miss it: click it where it is
            // now, again, until the menu comes.
            QElapsedTimer clicking;
            clicking.start();
            while (!menu && clicking.elapsed() < kStepLimitMs) {
                if (std::optional<TrayDesktop::Window> now = trayIcon(desktop, pid))
                    icon = now;
                ASSERT_TRUE(desktop.click(icon->rect.center(), 3));
                if (QTest::qWaitFor(menuShown, 3000))
                    break;
            }
            ASSERT_TRUE(menu.has_value()) << "no tray menu\n" << program.output().toStdString();
            ASSERT_TRUE(desktop.click(QPoint(menu->rect.center().x(), menu->rect.bottom() - 10), 1));
        }

        ASSERT_TRUE(program.waitForExit(kStepLimitMs)) << program.output().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
        for (const QString &line : c.lines)
            EXPECT_TRUE(program.output().contains(line)) << line.toStdString() << "\n" << program.output().toStdString();
    }
}

} // namespace
