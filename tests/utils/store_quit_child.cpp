// A process for the store's quit test: it opens the store in the given folder,
// lets the end of its event loop wait for the store's commits (as the
// library's entry does), starts two writes (a large text, then a flag) and
// ends its event loop at once, the way every exit of the program does.
//
// usage: store_quit_child <folder>

#include "core/dependency_registry.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Large enough that its commit is still under way when the process would end.
constexpr qsizetype kBulkSize = qsizetype(4) << 20;

QCoro::Task<> run()
{
    co_await SPUtils::init();
    // Neither write is awaited: the exit comes while both are under way.
    [[maybe_unused]] auto bulk = SPUtils::setString(QStringLiteral("bulk"), QString(kBulkSize, QLatin1Char('x')));
    [[maybe_unused]] auto flag = SPUtils::setBool(QStringLiteral("confirmed"), true);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    ScopedRegistration<SPStore> store{std::make_shared<SPStore>([folder] { return PreferencesStore::open(folder); })};
    SPUtils::commitBeforeQuit();
    QTimer::singleShot(0, &app, [] { run(); });
    return app.exec();
}
