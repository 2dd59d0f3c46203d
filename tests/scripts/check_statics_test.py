#!/usr/bin/env python3
"""The statics check of app/ (scripts/check-statics.py) on small trees of its own.

Each case writes a library tree, a tree of ours beside it (packages/) and a
few of Qt's headers into a temporary folder, runs the script on them and
reads its exit status and the statics it names.
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-statics.py')

# Qt's headers as the check reads them: class heads with their export macros.
QT = {
    'QtCore/qobject.h': 'class Q_CORE_EXPORT QObject\n{\n    Q_OBJECT\npublic:\n    virtual ~QObject();\n};\n',
    'QtCore/qtimer.h': 'class Q_CORE_EXPORT QTimer : public QObject\n{\n    Q_OBJECT\n};\n',
    'QtCore/qthreadpool.h': 'class Q_CORE_EXPORT QThreadPool : public QObject\n{\n    Q_OBJECT\n};\n',
    'QtCore/qstring.h': 'class Q_CORE_EXPORT QString\n{\npublic:\n    QString();\n};\n'
                        'class Q_CORE_EXPORT QLatin1String\n{\n};\n',
    'QtCore/qurl.h': 'class Q_CORE_EXPORT QUrl\n{\n};\n',
    'QtCore/qpointer.h': 'template <class T>\nclass QPointer\n{\n    T *o;\n};\n',
    'QtNetwork/qnetworkaccessmanager.h':
        'class Q_NETWORK_EXPORT QNetworkAccessManager : public QObject\n{\n    Q_OBJECT\n};\n',
    'QtQml/qqmlengine.h': 'class Q_QML_EXPORT QJSEngine : public QObject\n{\n    Q_OBJECT\n};\n'
                          'class Q_QML_EXPORT QQmlEngine : public QJSEngine\n{\n    Q_OBJECT\n};\n',
}

# A package of ours: an HTTP client that holds its network manager through a
# guarded pointer, as the library's does.
OURS = {
    'vrel_async/network_manager.h': '''
namespace vrel::async {
class OwnedNetworkManager {
public:
    OwnedNetworkManager();
private:
    QPointer<QNetworkAccessManager> _network;
};
} // namespace vrel::async
''',
    'http/http_client.h': '''
class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    static std::shared_ptr<HttpClient> create();
private:
    std::vector<int> _stages;
    vrel::async::OwnedNetworkManager _network;
};
''',
}

# A library whose statics are all plain values: it passes.
CLEAN = {
    'core/dependency_registry.cpp': '''
DependencyRegistry &DependencyRegistry::instance()
{
    static DependencyRegistry registry;
    return registry;
}
''',
    'core/dependency_registry.h': '''
class DependencyRegistry {
    struct Registration {
        std::unique_ptr<QObject> instance;
    };
    std::map<std::type_index, Registration> _entries;
public:
    static DependencyRegistry &instance();
};
''',
    'utils/log.cpp': '''
namespace {
const QString kTag = QStringLiteral("[Log] ");
constexpr int kLimit = 3;
const QLatin1String kName("log");
const char *const kSlot = "slot";
std::atomic<bool> enabled{true};
} // namespace

Log::Sink &sink()
{
    static Log::Sink sink;
    static const std::map<int, QString> names{{1, QStringLiteral("a")}, {2, QStringLiteral("b")}};
    static const QUrl source(QStringLiteral("qrc:/x.json"));
    static int counter = 0;
    return sink;
}
''',
    'utils/log.h': '''
class Log {
public:
    // Callbacks name QObjects in their signatures only.
    using Sink = std::function<void(QObject *sender, const QString &line)>;
    static inline const QString kTitle = QStringLiteral("x");
    static constexpr int kMax = 4;
};
''',
    'vpn/watcher.h': '''
class Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(QObject *parent = nullptr);
    QString name() const { return _name; }
signals:
    void changed();
private:
    QString _name;
};

// Follows a watcher it does not own.
struct WatchNote {
    Watcher *watcher = nullptr;
    const QObject &context;
    int count = 0;
};
''',
    'vpn/watcher.cpp': '''
namespace {
// Its own State, unlike the one of the other file.
struct State {
    int rounds = 0;
};
} // namespace

Watcher::Watcher(QObject *parent) : QObject(parent), _name(QStringLiteral("w"))
{
    static State state;
    static WatchNote *note = nullptr;
    if (true) {
        QObject::connect(this, &Watcher::changed, this, [this] { emit changed(); });
    }
}
''',
    'vpn/holder.cpp': '''
namespace {
struct State {
    QPointer<QObject> context;
};
} // namespace

void hold()
{
    State local;
}
''',
}


def run_on(app, ours=None, qt=None):
    """Writes the trees into a temporary folder and runs the check on them."""
    with tempfile.TemporaryDirectory() as top:
        trees = {'app': app, 'packages': OURS if ours is None else ours, 'qt': QT if qt is None else qt}
        for tree, files in trees.items():
            for path, text in files.items():
                full = os.path.join(top, tree, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w', encoding='utf-8') as fh:
                    fh.write(text)
        done = subprocess.run([sys.executable, SCRIPT, os.path.join(top, 'app'), '--ours',
                               os.path.join(top, 'packages'), '--qt', os.path.join(top, 'qt')],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


def named(out):
    """The `file:line: name` of each static the check names."""
    return [':'.join(line.strip().split(':')[:3]) for line in out.splitlines() if line.startswith('  ')]


class CheckStatics(unittest.TestCase):
    def test_plain_values_the_registry_and_locals_pass(self):
        status, out = run_on(CLEAN)
        self.assertEqual(status, 0, out)

    def test_each_static_of_a_qobject_type_fails_and_is_named(self):
        # (what, the file added to the clean tree, its text, the static named)
        cases = [
            ('a function-local Qt object', 'utils/timer.cpp',
             'void tick()\n{\n    static QTimer timer;\n    timer.start();\n}\n', 'timer'),
            ('a file static in an unnamed namespace', 'network/net.cpp',
             'namespace {\nQNetworkAccessManager manager;\n} // namespace\n', 'manager'),
            ('a static file variable', 'network/net.cpp', 'static QTimer *g_timer = nullptr;\n', 'g_timer'),
            ('the HTTP clients the exit checks kept', 'vpn/network_diagnosis.cpp',
             'namespace {\n\nstd::shared_ptr<HttpClient> directClient()\n{\n'
             '    static const std::shared_ptr<HttpClient> client = [] {\n'
             '        auto made = HttpClient::create();\n        return made;\n    }();\n    return client;\n}\n\n'
             'std::shared_ptr<HttpClient> proxyClient(quint16 port)\n{\n'
             '    static std::map<quint16, std::shared_ptr<HttpClient>> clients;\n    return clients[port];\n}\n\n'
             '} // namespace\n', 'client'),
            ('a guarded pointer', 'my_app.cpp',
             'QPointer<QQmlEngine> &engine()\n{\n    static QPointer<QQmlEngine> engine;\n    return engine;\n}\n',
             'engine'),
            ('a class of ours through another', 'vpn/derived.cpp',
             'class Base : public Watcher {};\nclass Derived final : public Base {};\n'
             'Derived &derived()\n{\n    static Derived *made = new Derived();\n    return *made;\n}\n', 'made'),
            ('a container of smart pointers', 'vpn/watchers.cpp',
             'void watch(int id)\n{\n    static std::map<int, std::unique_ptr<Watcher>> watchers;\n}\n',
             'watchers'),
            ('an alias of a holding type', 'vpn/alias.cpp',
             'using Watchers = std::vector<std::shared_ptr<Watcher>>;\nvoid keep()\n{\n'
             '    static Watchers kept;\n}\n', 'kept'),
            ('a static data member', 'vpn/owner.h',
             'class Owner {\npublic:\n    static Owner &get();\nprivate:\n'
             '    static inline QObject *s_context = nullptr;\n};\n', 's_context'),
            ('auto, judged by its initializer', 'utils/store.cpp',
             'QThreadPool *worker()\n{\n    static auto pool = new QThreadPool();\n    return pool;\n}\n', 'pool'),
            ('a Q_GLOBAL_STATIC', 'utils/global.cpp', 'Q_GLOBAL_STATIC(QTimer, globalTimer)\n', 'globalTimer'),
            ('a static in a lambda', 'utils/lambda.cpp',
             'const auto run = [](int n) {\n    static QTimer once;\n    return n;\n};\n', 'once'),
            ('a thread-local object', 'utils/thread.cpp',
             'void work()\n{\n    thread_local QObject context;\n}\n', 'context'),
            ('a holder of a guarded pointer from its own file', 'vpn/holder.cpp',
             CLEAN['vpn/holder.cpp'] + '\nState &held()\n{\n    static State state;\n    return state;\n}\n',
             'state'),
        ]
        for what, file, text, name in cases:
            with self.subTest(what):
                status, out = run_on({**CLEAN, file: text})
                self.assertEqual(status, 1, out)
                found = named(out)
                self.assertTrue(found, out)
                self.assertTrue(all(f.startswith(file + ':') for f in found), out)
                self.assertIn(name, [f.split(':')[2].strip() for f in found], out)

    def test_what_a_static_holds_is_told(self):
        status, out = run_on({**CLEAN, 'vpn/network_diagnosis.cpp':
                              'std::shared_ptr<HttpClient> client()\n{\n'
                              '    static std::shared_ptr<HttpClient> made = HttpClient::create();\n'
                              '    return made;\n}\n'})
        self.assertEqual(status, 1, out)
        lines = [line.strip() for line in out.splitlines() if line.startswith('  ')]
        self.assertEqual(len(lines), 1, out)
        self.assertTrue(lines[0].startswith('vpn/network_diagnosis.cpp:3: made: HttpClient holds a QObject'), out)
        self.assertIn('QNetworkAccessManager', lines[0], out)

    def test_without_the_holding_member_the_same_static_passes(self):
        ours = {**OURS, 'vrel_async/network_manager.h':
                'namespace vrel::async {\nclass OwnedNetworkManager {\n    QNetworkAccessManager *_network;\n};\n}\n'}
        app = {**CLEAN, 'vpn/network_diagnosis.cpp':
               'std::shared_ptr<HttpClient> client()\n{\n'
               '    static std::shared_ptr<HttpClient> made = HttpClient::create();\n    return made;\n}\n'}
        status, out = run_on(app, ours=ours)
        self.assertEqual(status, 0, out)

    def test_every_static_is_listed_with_its_line(self):
        status, out = run_on({**CLEAN, 'utils/many.cpp':
                              'namespace {\nQTimer first;\nconst QString kText = QStringLiteral("t");\n}\n'
                              'void f()\n{\n    static int plain = 0;\n    static QObject second;\n}\n'})
        self.assertEqual(status, 1, out)
        self.assertEqual(named(out), ['utils/many.cpp:2: first', 'utils/many.cpp:8: second'])


if __name__ == '__main__':
    unittest.main()
