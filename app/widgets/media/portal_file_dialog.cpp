/*
 * Runs the desktop portal's file chooser over D-Bus as coroutines. openFiles derives the request's
 * object path, subscribes a RequestResponse to its Response signal, converts the name filters into
 * the a(sa(us)) wire form and calls OpenFile within kCallLimitMs. If the portal names another
 * path, it moves the subscription there, then waits on a shared Completion that the listener
 * fills. available() asks only for the portal's version property. The wire types are registered
 * before the first call.
 */
#include "widgets/media/portal_file_dialog.h"

#include "vrel_async/completion.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

using vrel::async::Completion;

// The portal's filter list on the wire: a(sa(us)), a name and its rules (kind
// 0: a glob pattern).
namespace portal_wire {

struct Rule {
    uint kind = 0;
    QString pattern;
};

struct Filter {
    QString name;
    QList<Rule> rules;
};

// The field order must match the (us) signature.
QDBusArgument &operator<<(QDBusArgument &argument, const Rule &rule)
{
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Rule &rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter)
{
    argument.beginStructure();
    // The rules go out as an array because QList<Rule> is registered in registerWireTypes.
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

} // namespace portal_wire

Q_DECLARE_METATYPE(portal_wire::Rule)
Q_DECLARE_METATYPE(portal_wire::Filter)

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
// This is the normalized signature of RequestResponse::response, which the bus connections use.
const char *const kResponseSlot = SLOT(response(uint, QVariantMap));

void registerWireTypes()
{
    // The static local makes the registration run once per process.
    static const bool registered = [] {
        qDBusRegisterMetaType<portal_wire::Rule>();
        qDBusRegisterMetaType<QList<portal_wire::Rule>>();
        qDBusRegisterMetaType<portal_wire::Filter>();
        qDBusRegisterMetaType<QList<portal_wire::Filter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The answer to `call`, or its error, within `limitMs`.
QCoro::Task<QDBusMessage> callWithin(QDBusConnection bus, QDBusMessage call, int limitMs)
{
    auto done = Completion<QDBusMessage>::create();
    // When the limit passes, the reply comes back as an error message, so the wait always ends.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, limitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        // The lambda holds a copy of the shared pointer, which keeps the Completion alive until
        // the reply arrives.
        done->complete(finished->reply());
    });
    co_return co_await done->wait();
}

// Hears the Response of one request: the chosen files, or nothing.
class RequestResponse : public QObject {
    Q_OBJECT

public:
    explicit RequestResponse(std::shared_ptr<Completion<std::optional<QStringList>>> chosen)
        : _chosen(std::move(chosen))
    {
    }

public slots:
    // 0: chosen; 1: cancelled; 2: ended some other way.
    void response(uint code, const QVariantMap &results)
    {
        // Any non-zero code yields nothing.
        if (code != 0) {
            _chosen->complete(std::nullopt);
            return;
        }
        QStringList paths;
        // Non-file URIs are dropped. An empty list therefore still counts as a choice, unlike
        // nullopt.
        for (const QString &uri : results.value(QStringLiteral("uris")).toStringList()) {
            const QUrl url(uri);
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
        _chosen->complete(paths);
    }

private:
    std::shared_ptr<Completion<std::optional<QStringList>>> _chosen;
};

} // namespace

PortalFileDialog::PortalFileDialog(QDBusConnection bus, QString parentWindow, QString startFolder)
    : _bus(std::move(bus)), _parentWindow(std::move(parentWindow)), _startFolder(std::move(startFolder))
{
}

QList<PortalFileDialog::Filter> PortalFileDialog::filtersOf(const QStringList &nameFilters)
{
    // The name is taken lazily and trimmed. The patterns come from the final parenthesised group,
    // which has no nested parentheses.
    static const QRegularExpression form(QStringLiteral("^\\s*(.*?)\\s*\\(([^()]*)\\)\\s*$"));
    QList<Filter> filters;
    for (const QString &text : nameFilters) {
        const QRegularExpressionMatch match = form.match(text);
        // Text without that form becomes its own name, with the single pattern "*".
        Filter filter{match.hasMatch() ? match.captured(1) : text.trimmed(), {}};
        const QStringList given =
            match.hasMatch() ? match.captured(2).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                             : QStringList{QStringLiteral("*")};
        // The chooser may compare patterns by case: both cases of each.
        for (const QString &pattern : given) {
            // "Pictures (*.jpg *.PNG)" gives *.jpg, *.JPG, *.PNG and *.png. Each pattern is added
            // first as given, then in lower and upper case, skipping duplicates. "X ()" gives a
            // filter with no patterns.
            for (const QString &variant : {pattern, pattern.toLower(), pattern.toUpper()}) {
                if (!filter.patterns.contains(variant))
                    filter.patterns << variant;
            }
        }
        filters << filter;
    }
    return filters;
}

QCoro::Task<bool> PortalFileDialog::available()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage answer = co_await callWithin(_bus, get, kCallLimitMs);
    // An error or a timeout counts as unavailable.
    co_return answer.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<std::optional<QStringList>> PortalFileDialog::openFiles(QString title, QStringList nameFilters)
{
    registerWireTypes();
    // The request's object path follows from the caller's name and a token of
    // its own; it is listened to before the call, so no answer is missed.
    const QString token = QStringLiteral("vrel%1").arg(QRandomGenerator::global()->generate());
    QString sender = _bus.baseService();
    // ":1.42" becomes "1_42", giving the path …/request/1_42/vrel<number>.
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QString handle = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto chosen = Completion<std::optional<QStringList>>::create();
    // The listener lives in the coroutine frame and is disconnected on every exit before it is
    // freed.
    auto listener = std::make_unique<RequestResponse>(chosen);
    _bus.connect(kService, handle, kRequestInterface, kResponse, listener.get(), kResponseSlot);

    QList<portal_wire::Filter> filters;
    for (const Filter &filter : filtersOf(nameFilters)) {
        portal_wire::Filter wire{filter.name, {}};
        for (const QString &pattern : filter.patterns)
            wire.rules << portal_wire::Rule{0, pattern};
        filters << wire;
    }
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("multiple"), true},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("filters"), QVariant::fromValue(filters)}};
    if (!_startFolder.isEmpty())
        options.insert(QStringLiteral("current_folder"), _startFolder.toUtf8().append('\0'));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("OpenFile"));
    call << _parentWindow << title << options;

    const QDBusMessage answer = co_await callWithin(_bus, call, kCallLimitMs);
    // On an error or timeout, the listener is disconnected before the throw.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        _bus.disconnect(kService, handle, kRequestInterface, kResponse, listener.get(), kResponseSlot);
        throw std::runtime_error(
            QStringLiteral("OpenFile: %1 %2").arg(answer.errorName(), answer.errorMessage()).toStdString());
    }
    // An older portal names a request path of its own.
    const QString given = qvariant_cast<QDBusObjectPath>(answer.arguments().constFirst()).path();
    if (!given.isEmpty() && given != handle) {
        _bus.disconnect(kService, handle, kRequestInterface, kResponse, listener.get(), kResponseSlot);
        handle = given;
        _bus.connect(kService, handle, kRequestInterface, kResponse, listener.get(), kResponseSlot);
    }
    // There is no limit here: the wait lasts as long as the chooser stays open.
    const std::optional<QStringList> paths = co_await chosen->wait();
    _bus.disconnect(kService, handle, kRequestInterface, kResponse, listener.get(), kResponseSlot);
    co_return paths;
}

#include "portal_file_dialog.moc"
