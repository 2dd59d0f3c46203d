// The real program on a virtual desktop with a system tray, on its shell
// (consent stored; the tray follows the home screen's boost): hidden to the tray
// by a close of its window, then ended through the tray menu's "退出" or by a
// termination signal. Each way ends with exit code 0 after the program's proxy
// clean-up. Needs Xvfb, icewm (a window manager whose taskbar holds a system
// tray) and xdotool (the pointer); scripts/setup.sh installs them.

#include "support/test_settings.h"
#include "utils/utils_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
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

    // Starts the display (of `screen` pixels) and the window manager and
    // waits for the tray.
    bool start(QString *error, QSize screen = QSize(1280, 800))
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
        _server.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QString::number(pipe[1]), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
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

    // The colour of the display at `point` (root coordinates).
    std::optional<QRgb> pixel(QPoint point)
    {
        auto image = reply(xcb_get_image_reply(
            _x, xcb_get_image(_x, XCB_IMAGE_FORMAT_Z_PIXMAP, _root, int16_t(point.x()), int16_t(point.y()), 1, 1, ~0u),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return std::nullopt;
        const uint8_t *bgr = xcb_get_image_data(image.get());
        return qRgb(bgr[2], bgr[1], bgr[0]);
    }

    // Presses the key `name` (an xdotool key name) in the window in focus.
    bool key(const QString &name)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), _display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
        return xdotool.waitForFinished(kStepLimitMs) && xdotool.exitCode() == 0;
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
        auto answer = reply(
            xcb_get_property_reply(_x, xcb_get_property(_x, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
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
// its close choice remembered as "hide to the tray", its log switched on
// unless told; on the loopback address where nothing listens, or on the
// service of the settings file given.
class TrayProgram {
public:
    struct Options {
        QString settingsFile;
        bool recordLog = true;
        // QT_MESSAGE_PATTERN of the program (none: Qt's own).
        QString messagePattern;
        // Set in the program's environment besides its own.
        std::vector<std::pair<QString, QString>> environment;
        // The user agreed to the terms at an earlier start.
        bool consentGiven = true;
    };

    explicit TrayProgram(const QString &display) : _display(display) {}

    ~TrayProgram()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    void start() { start(Options()); }

    void start(const Options &options)
    {
        const QString data = _folders.filePath(QStringLiteral("data"));
        std::shared_ptr<PreferencesStore> store =
            runSync(PreferencesStore::open(data + QStringLiteral("/VrelPellora/preferences")));
        ASSERT_TRUE(runSync(store->setValue(QStringLiteral("record_log"), options.recordLog)));
        ASSERT_TRUE(runSync(store->setValue(QStringLiteral("is_showed_desktop_exit_remind"), true)));
        ASSERT_TRUE(runSync(store->setValue(QStringLiteral("desktop_exit_type"), QStringLiteral("tray"))));
        // Consent given before: the splash leads to the shell, whose home
        // screen the tray needs.
        if (options.consentGiven) {
            ASSERT_TRUE(runSync(store->setValue(QStringLiteral("is_agree_agreement"), true)));
        }
        runSync(store->flush());
        store.reset();

        // Every service the program asks is on loopback, where nothing listens,
        // unless a service's settings are given.
        QString settings = options.settingsFile;
        if (settings.isEmpty()) {
            settings = _folders.filePath(QStringLiteral("settings.json"));
            ASSERT_TRUE(writeTestSettings(settings, nlohmann::ordered_json::parse(R"({
                "api.origin": "https://127.0.0.1:9", "web.origin": "https://127.0.0.1:9",
                "api.backupOrigin": "https://127.0.0.1:9", "web.backupOrigin": "https://127.0.0.1:9",
                "domains.emergencyListUrl": "https://127.0.0.1:9/service-domains.txt",
                "reachability.hostA": "127.0.0.1", "reachability.hostB": "127.0.0.1",
                "reachability.port": "9"})")));
        }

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
        if (!options.messagePattern.isEmpty())
            env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), options.messagePattern);
        for (const auto &[name, value] : options.environment)
            env.insert(name, value);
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

// Opens the tray icon's menu and picks its last item, "退出".
void quitFromTheTrayMenu(TrayDesktop &desktop, TrayProgram &program, TrayDesktop::Window icon)
{
    const qint64 pid = program.pid();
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
    // click on a loaded machine can then miss it: click it where it is now,
    // again, until the menu comes.
    QElapsedTimer clicking;
    clicking.start();
    while (!menu && clicking.elapsed() < kStepLimitMs) {
        if (std::optional<TrayDesktop::Window> now = trayIcon(desktop, pid))
            icon = *now;
        ASSERT_TRUE(desktop.click(icon.rect.center(), 3));
        if (QTest::qWaitFor(menuShown, 3000))
            break;
    }
    ASSERT_TRUE(menu.has_value()) << "no tray menu\n" << program.output().toStdString();
    ASSERT_TRUE(desktop.click(QPoint(menu->rect.center().x(), menu->rect.bottom() - 10), 1));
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
        {"the tray menu's 退出",
         Way::trayMenuExit,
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
            ASSERT_NO_FATAL_FAILURE(quitFromTheTrayMenu(desktop, program, *icon));
        }

        ASSERT_TRUE(program.waitForExit(kStepLimitMs)) << program.output().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.output().toStdString();
        for (const QString &line : c.lines)
            EXPECT_TRUE(program.output().contains(line)) << line.toStdString() << "\n"
                                                         << program.output().toStdString();
    }
}

// The demo service as a child process, on a data folder of its own; its
// request lines as they come.
class DemoServiceProcess {
public:
    explicit DemoServiceProcess(const QString &folder)
        : settingsFile(QDir(folder).filePath(QStringLiteral("client.json")))
    {
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(QStringLiteral(DEMO_SERVICE_FILE),
                       {QStringLiteral("--data-dir"), folder, QStringLiteral("--client-settings"), settingsFile});
    }
    ~DemoServiceProcess()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(10000))
                _process.kill();
            _process.waitForFinished(10000);
        }
    }

    bool ready()
    {
        return QTest::qWaitFor([this] { return QFile::exists(settingsFile); }, kStartLimitMs);
    }
    // Waits until a request line holds `part`.
    bool served(const QString &part, int limitMs)
    {
        return QTest::qWaitFor([&] { return lines().contains(part); }, limitMs);
    }
    QString lines()
    {
        _out += _process.readAllStandardOutput();
        return QString::fromUtf8(_out);
    }

    QString settingsFile;

private:
    QProcess _process;
    QByteArray _out;
};

// Where the home screen and its dialogs draw their controls, in the window's
// logical pixels (375 × 812, the design's units).
namespace screen {
// The consent dialog's "同意".
constexpr QPoint kConsentAgree(262, 558);
// The update dialog's "立即更新" and "关闭".
constexpr QPoint kUpdateNow(260, 545);
constexpr QPoint kUpdateClose(113, 545);
// The first-run guide's bottom zone, over the button its pictures draw.
constexpr QPoint kGuideNext(187, 728);
// The home tab's mark in the tab bar: bright green unless a mask lies over it.
constexpr QPoint kHomeTabMark(62, 766);
constexpr QPoint kPowerButton(187, 320);
constexpr QPoint kLineEntry(97, 556);
// The confirm button of a card with a title and two buttons.
constexpr QPoint kCardConfirm(262, 437);
} // namespace screen

bool isAccentGreen(std::optional<QRgb> colour)
{
    return colour && std::abs(qRed(*colour) - 0x30) <= 24 && std::abs(qGreen(*colour) - 0xD8) <= 24 &&
           std::abs(qBlue(*colour) - 0x76) <= 24;
}

// The warnings in the program's output: every message of Qt's warning,
// critical or fatal level (a QML file's warning, a binding loop, a picture that
// does not load, the in-house packages' error lines), and the proxy plug-in's
// failure lines (its log is of the information level). The program runs with
// the message pattern "%{type}|%{category}|%{message}"; the library's own log
// lines are all of the information level and carry none.
QStringList warningLines(const QString &output)
{
    static const QRegularExpression typed(QStringLiteral("^(debug|info|warning|critical|fatal)\\|([^|]*)\\|(.*)$"));
    QStringList warnings;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = typed.match(line);
        if (!match.hasMatch())
            continue;
        const QString type = match.captured(1);
        if (type == QLatin1String("warning") || type == QLatin1String("critical") || type == QLatin1String("fatal") ||
            match.captured(3).contains(QStringLiteral(" failed")))
            warnings << line;
    }
    return warnings;
}

// A first start against the demo service up to the home screen, clear of
// dialogs: the consent, the guide, the optional update and the home popups on
// the way. The program prints its messages as "%{type}|%{category}|%{message}",
// and its own log lines only with `recordLog`.
void startToTheHome(TrayDesktop &desktop, DemoServiceProcess &demo, TrayProgram &program,
                    std::optional<TrayDesktop::Window> *window, bool recordLog = false)
{
    TrayProgram::Options options;
    options.settingsFile = demo.settingsFile;
    options.recordLog = recordLog;
    options.messagePattern = QStringLiteral("%{type}|%{category}|%{message}");
    options.consentGiven = false;
    // A desktop whose proxy settings the boost can set (GNOME's schemas, kept
    // in memory by the program's GSETTINGS_BACKEND).
    options.environment = {{QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")}};
    ASSERT_NO_FATAL_FAILURE(program.start(options));
    ASSERT_NO_FATAL_FAILURE(waitForTheWindow(desktop, program, window));
    const QPoint origin = (*window)->rect.topLeft();
    const auto at = [&](QPoint point) { return origin + point; };
    const auto clear = [&] { return isAccentGreen(desktop.pixel(at(screen::kHomeTabMark))); };
    const auto trail = [&] { return "\n" + demo.lines().toStdString() + "\n" + program.output().toStdString(); };

    // The consent, then the guide: its button, three times.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isAccentGreen(desktop.pixel(at(screen::kConsentAgree))); }, kStartLimitMs))
        << "no consent dialog" << trail();
    ASSERT_TRUE(desktop.click(at(screen::kConsentAgree), 1));
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return isAccentGreen(desktop.pixel(at(screen::kGuideNext))); }, kStartLimitMs))
            << "no guide page " << page + 1 << trail();
        ASSERT_TRUE(desktop.click(at(screen::kGuideNext), 1));
        QTest::qWait(800);
    }
    // The update dialog ("关闭"), then the home popups (the home asks for its
    // banners once the update dialog is closed; back requests close them),
    // until the home shows.
    const QString banners = QStringLiteral("POST /s/v1/banner/list 200 code 0");
    QElapsedTimer closing;
    closing.start();
    while ((!demo.lines().contains(banners) || !clear()) && closing.elapsed() < kStartLimitMs) {
        if (isAccentGreen(desktop.pixel(at(screen::kUpdateNow)))) {
            ASSERT_TRUE(desktop.click(at(screen::kUpdateClose), 1));
        } else if (!clear()) {
            ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
        }
        QTest::qWait(700);
    }
    ASSERT_TRUE(demo.lines().contains(banners)) << trail();
    ASSERT_TRUE(clear()) << "the home did not come clear" << trail();
}

// A first start against the demo service, then a boost connected and stopped
// from the home screen's power button: the program prints no warning on the
// way. The consent, the guide, the optional update, the home popups, the line
// picker and the stop's confirmation are all on the way.
TEST(TrayProgram, AFirstStartAndABoostPrintNoWarning)
{
    const QString missing = TrayDesktop::missingTool();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/setup.sh installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty())
        GTEST_SKIP() << "v2ray is not installed: the demo's node cannot carry a boost";
    TrayDesktop desktop;
    QString error;
    // Room for the whole window of the design's size.
    ASSERT_TRUE(desktop.start(&error, QSize(1280, 1000))) << error.toStdString();
    QTemporaryDir demoFolder;
    DemoServiceProcess demo(demoFolder.filePath(QStringLiteral("demo")));
    ASSERT_TRUE(demo.ready());

    TrayProgram program(desktop.display());
    std::optional<TrayDesktop::Window> window;
    ASSERT_NO_FATAL_FAILURE(startToTheHome(desktop, demo, program, &window));
    const QPoint origin = window->rect.topLeft();
    const auto at = [&](QPoint point) { return origin + point; };
    const auto clear = [&] { return isAccentGreen(desktop.pixel(at(screen::kHomeTabMark))); };
    const auto trail = [&] { return "\n" + demo.lines().toStdString() + "\n" + program.output().toStdString(); };

    // The line picker opens and closes.
    ASSERT_TRUE(desktop.click(at(screen::kLineEntry), 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clear(); }, kStepLimitMs)) << "no line picker" << trail();
    QTest::qWait(500);
    ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
    ASSERT_TRUE(QTest::qWaitFor(clear, kStepLimitMs)) << trail();

    // Connect, then stop through the confirmation.
    ASSERT_TRUE(desktop.click(at(screen::kPowerButton), 1));
    ASSERT_TRUE(demo.served(QStringLiteral("POST /s/v1/line/boost/start 200"), kStartLimitMs)) << trail();
    // Connected: the exit checks after a connect ask the IP lookups.
    ASSERT_TRUE(demo.served(QStringLiteral("GET /json 200"), kStartLimitMs)) << trail();
    ASSERT_TRUE(desktop.click(at(screen::kPowerButton), 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isAccentGreen(desktop.pixel(at(screen::kCardConfirm))); }, kStepLimitMs))
        << "no stop confirmation" << trail();
    ASSERT_TRUE(desktop.click(at(screen::kCardConfirm), 1));
    ASSERT_TRUE(demo.served(QStringLiteral("POST /s/v1/line/boost/end 200"), kStartLimitMs)) << trail();
    QTest::qWait(1000);

    EXPECT_EQ(warningLines(program.output()).join(QLatin1Char('\n')).toStdString(), "") << trail();
}

// The client ends cleanly after a boost (a crash at exit used to follow any
// boost): against the demo service a boost connects from the power button,
// is stopped first or not, and then the window is hidden to the tray and the
// tray menu's "退出" ends the client, or a termination signal (a desktop's
// logout or shutdown) does, as a quit: with exit code 0, after the proxy
// clean-up and with the boost ended on the service.
TEST(TrayProgram, AQuitAfterABoostEndsItOnTheServiceWithZero)
{
    const QString missing = TrayDesktop::missingTool();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/setup.sh installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty())
        GTEST_SKIP() << "v2ray is not installed: the demo's node cannot carry a boost";
    TrayDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start(&error, QSize(1280, 1000))) << error.toStdString();
    struct Case {
        const char *name;
        bool stopFirst;
        bool bySignal; // else the tray menu's "退出"
    };
    const Case cases[] = {
        {"the tray's 退出 while connected", false, false},
        {"the tray's 退出 with the boost stopped first", true, false},
        {"SIGTERM while connected", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir demoFolder;
        DemoServiceProcess demo(demoFolder.filePath(QStringLiteral("demo")));
        ASSERT_TRUE(demo.ready());
        TrayProgram program(desktop.display());
        std::optional<TrayDesktop::Window> window;
        // Its own log lines on: hiding to the tray is seen by its line.
        ASSERT_NO_FATAL_FAILURE(startToTheHome(desktop, demo, program, &window, true));
        const QPoint origin = window->rect.topLeft();
        const auto at = [&](QPoint point) { return origin + point; };
        const auto trail = [&] { return "\n" + demo.lines().toStdString() + "\n" + program.output().toStdString(); };

        ASSERT_TRUE(desktop.click(at(screen::kPowerButton), 1));
        ASSERT_TRUE(demo.served(QStringLiteral("POST /s/v1/line/boost/start 200"), kStartLimitMs)) << trail();
        if (c.stopFirst) {
            ASSERT_TRUE(desktop.click(at(screen::kPowerButton), 1));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return isAccentGreen(desktop.pixel(at(screen::kCardConfirm))); }, kStepLimitMs))
                << "no stop confirmation" << trail();
            ASSERT_TRUE(desktop.click(at(screen::kCardConfirm), 1));
            ASSERT_TRUE(demo.served(QStringLiteral("POST /s/v1/line/boost/end 200"), kStartLimitMs)) << trail();
        }
        if (c.bySignal) {
            ASSERT_TRUE(demo.served(QStringLiteral("GET /json 200"), kStartLimitMs)) << "not connected" << trail();
            ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
        } else {
            std::optional<TrayDesktop::Window> icon;
            ASSERT_NO_FATAL_FAILURE(hideToTheTray(desktop, program, window->id, &icon));
            ASSERT_NO_FATAL_FAILURE(quitFromTheTrayMenu(desktop, program, *icon));
        }

        ASSERT_TRUE(program.waitForExit(kStartLimitMs)) << trail();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << trail();
        EXPECT_EQ(program.exitCode(), 0) << trail();
        EXPECT_TRUE(program.output().contains(QStringLiteral("[ProxyPlugin] Unloading LibXray DLL..."))) << trail();
        EXPECT_TRUE(demo.served(QStringLiteral("POST /s/v1/line/boost/end 200"), kStepLimitMs)) << trail();
    }
}

} // namespace
