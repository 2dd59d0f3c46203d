/*
 * Runs the demo's local service: a FakeService with fake endpoints for startup, login, devices,
 * store, refunds and more, a DemoNode that every sample line leads to, and a JSON state file that
 * carries accounts, devices, orders and refunds across runs. start() builds the fakes, restores
 * the saved state into them, listens (preferring the last port), then fills in what needs the
 * origin, and starts the node last; on any failure it drops the service and returns false. The
 * fakes meet through callbacks: paid orders and redemption codes feed _extendMembership, which
 * writes membership into the bootstrap's accounts, and state observers rewrite the state file
 * after each change. Each answered request can be echoed, time-stamped, to the request log. The
 * static sample* helpers build fixed JSON, and clientSettings points a client's origins, checks
 * and extra CA file at this service.
 */
#include "demo_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

// Content type shared by every HTML page served through serveResource.
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

// Folder, inside the data folder, where the TLS identity is loaded from and saved to.
const QString kTlsFolder = QStringLiteral("tls");
const QString kStateFile = QStringLiteral("state.json");

QString tlsFolder(const QString &folder)
{
    return QDir(folder).filePath(kTlsFolder);
}

// QSaveFile writes into a temporary file and only the final commit() replaces `path`, so a failed
// write leaves any earlier file whole. Owner-only permissions are set before the commit, so the
// replaced file is never readable by others. The first failing step stops the chain; its error
// text, prefixed with the path, goes to `error` when one is given.
bool writePrivately(const QString &path, const QByteArray &content, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit()) {
        if (error != nullptr)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// The gateway of the machine's default IPv4 route (the kernel's routing
// table), as dotted text; empty when there is none.
std::string defaultGateway()
{
    // Linux-only source; where it cannot be opened the gateway is simply empty and no diagnosis
    // override is written.
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly))
        return std::string();
    for (const QByteArray &line : table.readAll().split('\n')) {
        // simplified() turns the tab-separated columns into single spaces, so split(' ') gives
        // Iface, Destination, Gateway and the rest.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Only rows whose destination is all zeros, the default route, are considered; the header
        // row and short lines are skipped.
        if (fields.size() < 3 || fields[1] != "00000000")
            continue;
        bool ok = false;
        // Gateway column is hex; e.g. "0101A8C0" parses to 0x0101A8C0.
        const quint32 gateway = fields[2].toUInt(&ok, 16);
        // A zero gateway (a directly connected default route) gives no address, so the search goes
        // on to later rows.
        if (!ok || gateway == 0)
            continue;
        // The table holds the address in the machine's (little-endian) order.
        return QStringLiteral("%1.%2.%3.%4")
            .arg(gateway & 0xFF)
            .arg((gateway >> 8) & 0xFF)
            .arg((gateway >> 16) & 0xFF)
            .arg(gateway >> 24)
            .toStdString();
    }
    // No usable default route; clientSettings then leaves the resolver settings out.
    return std::string();
}

} // namespace

DemoService::DemoService(QString dataFolder) : _folder(std::move(dataFolder)) {}

// The node is destroyed first, then the service is stopped; both may be null when start() failed
// or never ran.
DemoService::~DemoService()
{
    _node.reset();
    if (_service)
        _service->stop();
}

QString DemoService::authorityFile() const
{
    return QDir(tlsFolder(_folder)).filePath(TlsIdentity::kAuthorityFile);
}

QString DemoService::stateFile() const
{
    return QDir(_folder).filePath(kStateFile);
}

QString DemoService::origin() const
{
    // Empty until start() has succeeded, since the origin comes from the listening service.
    return _service ? _service->origin() : QString();
}

void DemoService::serveResource(const QString &path, const QString &resource, const QByteArray &contentType)
{
    // Each request reopens the resource, so the reply reflects it at request time; when it cannot
    // be opened the answer is 404 with an empty body but still the given content type.
    _service->server().on(path, [resource, contentType](const FakeRequest &) {
        QFile file(resource);
        FakeReply reply;
        reply.contentType = contentType;
        if (file.open(QIODevice::ReadOnly))
            reply.body = file.readAll();
        else
            reply.status = 404;
        return reply;
    });
}

void DemoService::servePicture(const QString &path, const QString &resource)
{
    serveResource(path, resource, "image/svg+xml");
}

void DemoService::_tell(const QString &line)
{
    // Log lines are dropped when no request log is set; each kept line starts with the local time,
    // e.g. "14:05:09 GET /json 200".
    if (_requestLog)
        _requestLog(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + line);
}

QString DemoService::_phoneOf(const ServiceRequest &request) const
{
    // A request without authorization is looked up under an empty token; callers treat an empty
    // phone as "no SMS-login account".
    return _login->phoneOfToken(request.authorization.value_or(QString()));
}

bool DemoService::start(quint16 port, QString *error)
{
    // A second call is a no-op that reports success, leaving the running service as it is.
    if (_service)
        return true;
    // A folder of its own is made private; one given that exists is left as it is.
    if (!QFileInfo::exists(_folder)) {
        // mkpath creates any missing parents too; only the last folder gets the owner-only
        // permissions below.
        if (!QDir().mkpath(_folder)) {
            if (error != nullptr)
                *error = _folder + QStringLiteral(": cannot be created");
            return false;
        }
        QFile::setPermissions(_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    std::optional<TlsIdentity> identity = TlsIdentity::load(tlsFolder(_folder));
    // A stored identity is reused while current, so the authority a client trusts stays the same
    // across runs; otherwise a fresh one is made and must be saved before the service starts, or
    // start fails with save's error.
    if (!identity || !identity->isCurrent()) {
        identity = TlsIdentity::make(QStringLiteral("Vrel Demo Service Authority"), kCertificateDays);
        if (!identity->save(tlsFolder(_folder), error))
            return false;
    }

    _service = std::make_unique<FakeService>(*identity);
    _service->setRecording(false);
    // The bootstrap's event log and the other fakes' recordings are switched off, as a
    // long-running demo has no test to read them back.
    _bootstrap = std::make_unique<FakeBootstrap>(*_service);
    _bootstrap->eventLog().setRecording(false);
    // Tokens the bootstrap never issued are refused rather than accepted as new sessions.
    _bootstrap->requireKnownTokens();
    _domains = std::make_unique<FakeDomainEndpoints>(*_service);
    _emergencyList = std::make_unique<FakeEmergencyListEndpoint>(_service->server());
    _lines = std::make_unique<FakeLineList>(*_service);
    _boost = std::make_unique<FakeBoost>(*_service);
    // The boost start answer is fixed; its beatTime matches the business config set once the node
    // is running.
    _boost->setAnswer(FakeBoost::kStartPath,
                      ServiceReply::ok(Json{{"left", 0}, {"status", 0}, {"beatTime", kBeatTimeSeconds}}));
    // The free trial runs down while a non-member boosts, kept with the account.
    _bootstrap->setFreeTrialSeconds(_freeTrialSeconds);
    // Constructed after setFreeTrialSeconds so it works from the trial length already set on the
    // bootstrap.
    _freeTrial = std::make_unique<DemoFreeTrial>(*_boost, *_bootstrap);
    _reports = std::make_unique<FakeReports>(_service->server());
    _reports->setRecording(false);
    FakeReports::serveIpLookup(_service->server(), QStringLiteral("/json"));
    FakeReports::serveIpLookup(_service->server(), QStringLiteral("/geoip"));
    // Background node probing: one node on loopback, and the results taken.
    _service->on(QStringLiteral("/s/v1/network/nodes"),
                 [](const ServiceRequest &) { return ServiceReply::ok(Json::array({"127.0.0.1"})); });
    // Probe results are accepted and discarded.
    _service->on(QStringLiteral("/s/v1/network/probe"), [](const ServiceRequest &) { return ServiceReply::ok(); });
    // The update check: an optional update whose download page the service serves.
    _update = std::make_unique<FakeUpdateCheck>(*_service);
    // The home banners and the rating submission; the banners' pictures.
    _activity = std::make_unique<FakeActivity>(*_service);
    _activity->setRecording(false);
    for (const char *name : {"banner_speed", "banner_member", "banner_help", "banner_login"}) {
        servePicture(QStringLiteral("/demo/banners/%1.svg").arg(QLatin1String(name)),
                     QStringLiteral(":/demo/banners/%1.svg").arg(QLatin1String(name)));
    }
    // The lines' region pictures.
    for (const char *region : {"hk", "jp", "sg", "us", "cn"}) {
        servePicture(QStringLiteral("/demo/regions/%1.svg").arg(QLatin1String(region)),
                     QStringLiteral(":/demo/regions/%1.svg").arg(QLatin1String(region)));
    }
    _messages = std::make_unique<FakeMessages>(*_service);
    // Sample messages are added once per start and are not part of the saved state.
    addSampleMessages(*_messages);
    // The feedback form: uploads answered with an address (nothing is kept)
    // and the feedback itself.
    _feedback = std::make_unique<FakeFeedback>(*_service);
    _feedback->setRecording(false);
    // The SMS-code login: a new code for each request, on the request log, and
    // the device limit.
    _login = std::make_unique<FakeLogin>(*_service, *_bootstrap);
    // QRandomGenerator::bounded excludes the upper bound, so each code is a six-digit number from
    // 100000 to 999999; it is shown only on the request log, e.g. "短信验证码 <phone>: 482913".
    _login->sendCodes([] { return QString::number(QRandomGenerator::global()->bounded(100000, 1000000)); },
                      [this](const QString &phone, const QString &code) {
                          _tell(QStringLiteral("短信验证码 %1: %2").arg(phone, code));
                      });
    // With kDeviceLimit signed-in devices, a further login is held back until a device is kicked.
    _login->setDeviceLimit(kDeviceLimit);
    // The signed-in devices are the account's: the SMS login's list of it,
    // and the caller. A kick signs that device out and the caller in (the
    // login the device limit held back goes through), and answers the
    // account of the request's token.
    _devices = std::make_unique<FakeDevices>(*_service);
    // The caller's own device is listed along with the account's devices.
    _devices->listCaller(true);
    _devices->useAccounts(FakeDevices::Accounts{[this](const ServiceRequest &request) {
                                                    const QString phone = _phoneOf(request);
                                                    // A token with no SMS-login phone gets an empty list
                                                    // rather than another account's devices.
                                                    return phone.isEmpty() ? std::vector<Json>()
                                                                           : _login->devices(phone);
                                                },
                                                [this](const ServiceRequest &request, qint64 id) {
                                                    const QString phone = _phoneOf(request);
                                                    // Removal is refused when the caller has no phone;
                                                    // otherwise the login fake decides.
                                                    return !phone.isEmpty() && _login->removeDevice(phone, id);
                                                }});
    _devices->setKickAnswer([this](const ServiceRequest &request) {
        const QString token = request.authorization.value_or(QString());
        // The caller is signed in only when the request carries a plain body, which names the
        // device being signed in.
        if (const QString phone = _phoneOf(request); !phone.isEmpty() && request.plain)
            _login->signInDevice(phone, *request.plain);
        const Json user = _bootstrap->account(token);
        // A token without an account answers null JSON; otherwise the same token comes back with
        // the account's user info.
        return user.is_null() ? Json() : Json{{"token", token.toStdString()}, {"userInfo", user}};
    });
    // Binding a number, with the SMS login's code; the number then signs in
    // to the account that bound it.
    _phone = std::make_unique<FakePhone>(*_service, *_bootstrap, *_login);
    // The logout: the device leaves its account; each one answers a new guest.
    _settings = std::make_unique<FakeSettings>(*_service, *_bootstrap);
    // Only accounts reached through the SMS login have a device list to leave; a logout from any
    // other token changes nothing here.
    _settings->setLogoutObserver([this](const ServiceRequest &request) {
        if (const QString phone = _phoneOf(request); !phone.isEmpty())
            _login->signOutDevice(phone, request.textOf("deviceId"));
    });
    // Redemption codes: the one demo code makes the account a member for
    // kRedemptionHours more (from now, or from the end of its membership).
    _redeem = std::make_unique<FakeRedeem>(*_service);
    // The one code is registered with its hours as the answer data.
    _redeem->addCode(QString::fromLatin1(kRedemptionCode), Json{{"hours", kRedemptionHours}});
    _redeem->setObserver([this](const ServiceRequest &request, const QString &code) {
        const QString token = request.authorization.value_or(QString());
        // The cast comes before the multiply so the seconds are computed in 64 bits.
        _extendMembership(token, qint64(kRedemptionHours) * 3600);
        // The redemption shows in the account's order history.
        if (_store)
            _store->addRecord(token, redemptionRecord(code, kRedemptionHours));
    });
    // The account endpoints: WeChat login and binding through the demo's own
    // scan page (its "模拟扫码" goes to the callback on this origin as WeChat
    // would after a scan), unbinding and deletion.
    _account = std::make_unique<FakeAccount>(*_service, *_bootstrap);
    // The scan page is a static resource; its callback goes to this service's own origin.
    serveResource(FakeAccount::kScanPagePath, QStringLiteral(":/demo/pages/wechat_scan.html"), kHtml);
    // The membership store: the packages with the promotion's time left at
    // each request, orders paid on the demo's own payment page, and the
    // membership they buy added to the account that ordered.
    _store = std::make_unique<FakeStore>(*_service);
    _store->setPackageSource(
        [this] { return samplePackages((_promotionEndMs - QDateTime::currentMSecsSinceEpoch()) / 1000); });
    _store->setPaidObserver([this](const Json &order, const QString &token) {
        // Packages are read through the source above, so the match uses the current list.
        const Json packages = _store->packages();
        for (const Json &package : packages) {
            // An order buys the package whose id equals its skuId; e.g. skuId 3 (季卡, 92 days) adds
            // 92 × 86400 = 7948800 seconds. A package without an integer day count adds nothing.
            if (package.value("id", Json()) == order.value("skuId", Json()) &&
                package.value("days", Json()).is_number_integer())
                _extendMembership(token, package["days"].get<qint64>() * 24 * 3600);
        }
    });
    // Refunds of the store's paid orders, decided on the review page.
    _refunds = std::make_unique<FakeRefunds>(*_service);
    _refunds->setRecording(false);
    // The refund desk needs the store, so it is built after it; it serves the review and decide
    // pages on the service.
    _refundDesk = std::make_unique<DemoRefunds>(*_service, *_store, *_refunds);
    // Runs for every answered request of the service; it does nothing unless a request log is set.
    _service->server().setAnswerObserver([this](const FakeRequest &request, const FakeReply &reply) {
        if (!_requestLog)
            return;
        QString line = requestLine(request, reply);
        // Only answers whose JSON body carried code 0 count as done, as requestLine appends the
        // code last.
        const bool done = line.endsWith(QStringLiteral(" code 0"));
        if ((request.path == FakeStore::kPlacePath || request.path == FakeStore::kPreparePath) && done)
            line += QStringLiteral("  (支付页: ") + origin() + FakeStore::kPayPagePath + QStringLiteral(")");
        if ((request.path == FakeRefunds::kCreatePath || request.path == FakeRefunds::kImageGrantPath ||
             request.path == FakeRefunds::kVideoGrantPath) &&
            done)
            line += QStringLiteral("  (审核页: ") + origin() + DemoRefunds::kReviewPath + QStringLiteral(")");
        _tell(line);
    });
    // Server popups of the home tab and the membership tab, with the picture
    // of the picture-only one.
    servePicture(QString::fromLatin1(kPopupPicturePath), QStringLiteral(":/demo/demo_popup.svg"));
    // The guide a banner opens and the customer-service chat's stand-in.
    serveResource(QStringLiteral("/demo/guide.html"), QStringLiteral(":/demo/pages/guide.html"), kHtml);
    // Pages are registered before listening; their paths on the server are fixed, only their
    // content is read per request.
    serveResource(QStringLiteral("/demo/support.html"), QStringLiteral(":/demo/pages/support.html"), kHtml);
    // The download landing page the profile tab's "推荐给朋友" link names.
    serveResource(QString::fromLatin1(kLandingPagePath), QStringLiteral(":/demo/pages/landing.html"), kHtml);
    // The hosted pages on the web origin (this service): the help page calls
    // the client through its script bridge; the others show their titles.
    for (const char *path : {"/file/about.html", "/file/terms.html", "/file/privacy.html", "/file/agreement.html",
                             "/file/auto-renewal.html", "/file/third_party_service.html",
                             "/file/personal_information.html", "/file/js_info.html"}) {
        // Only the about page has its own resource; every other hosted path shares one generic
        // page.
        const QString page = QLatin1String(path) == QLatin1String("/file/about.html")
                                 ? QStringLiteral(":/demo/pages/about.html")
                                 : QStringLiteral(":/demo/pages/hosted.html");
        serveResource(QLatin1String(path), page, kHtml);
    }

    // Must follow the construction of every fake it restores into and precede listening, so the
    // saved port can be tried.
    _loadState();
    bool listening = false;
    // An explicit port always wins; with port 0 the saved port is tried first, e.g. a saved 8443
    // is reused, and if that fails the start falls back to port 0.
    if (port == 0 && _lastPort != 0)
        listening = _service->start(_lastPort);
    if (!listening)
        listening = _service->start(port);
    if (!listening) {
        if (error != nullptr)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port);
        // A failed listen drops the service so a later start() can try again from the beginning.
        _service.reset();
        return false;
    }
    // The port actually bound is remembered and saved, so the next run with port 0 tries it again.
    _lastPort = _service->server().port();
    // The banner that invites to log in is a guest's only.
    _activity->setBannerSource([this](const ServiceRequest &request) {
        const Json user = _bootstrap->account(request.authorization.value_or(QString()));
        // An account counts as a guest only when its "tourist" field is exactly 1.
        const bool guest = user.is_object() && user.value("tourist", Json()) == Json(1);
        return ServiceReply::ok(sampleBanners(origin().toStdString(), guest));
    });
    // Set after listening because it embeds the origin.
    _bootstrap->setStartupConfig(Json{{"reviewStatus", false},
                                      {"SupportStaff", origin().toStdString() + "/demo/support.html"},
                                      {"SupportStaffId", "demo-support"},
                                      {"probe_interval", 3600}});
    // The emergency list names this service as both of its entries.
    _emergencyList->setText(FakeEmergencyListEndpoint::listOf({{origin(), origin()}}));
    // The busy phone is seeded only while it has no devices, so restored devices are not added
    // twice on every start.
    if (_login->devices(QString::fromLatin1(kBusyPhone)).empty()) {
        _login->addDevice(QString::fromLatin1(kBusyPhone),
                          FakeLogin::device(1, "demo-phone-1", "Xiaomi", "14", "2025-05-01 10:00:00"));
        _login->addDevice(QString::fromLatin1(kBusyPhone),
                          FakeLogin::device(2, "demo-phone-2", "Apple", "iPhone 15", "2025-05-02 08:30:00"));
    }
    // A promotion end loaded from the state survives restarts; only the first run, or a state
    // without it, starts a new countdown.
    if (_promotionEndMs == 0)
        _promotionEndMs = QDateTime::currentMSecsSinceEpoch() + qint64(kPromotionHours) * 3600 * 1000;
    // Observers are installed only after _loadState, so restoring does not write the file back
    // through them; the explicit save then writes the port and promotion end just settled.
    _bootstrap->setStateObserver([this] { _saveState(); });
    _login->setStateObserver([this] { _saveState(); });
    _store->setStateObserver([this] { _saveState(); });
    _refunds->setStateObserver([this] { _saveState(); });
    _saveState();

    // The node shares the service's TLS identity and keeps its data in its own subfolder.
    _node = std::make_unique<DemoNode>(*identity, QDir(_folder).filePath(QStringLiteral("node")));
    _node->endpoint().server().setAnswerObserver([this](const FakeRequest &request, const FakeReply &reply) {
        // Node requests go to the same request log, time-stamped like the service's own.
        if (_requestLog)
            _requestLog(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) +
                        requestLine(request, reply));
    });
    // A node that fails to start takes the service down too, so start() leaves nothing running on
    // failure.
    if (!_node->start(error)) {
        _node.reset();
        _service.reset();
        return false;
    }
    // Every sample line leads to the demo's own node.
    const Json node = _node->candidate();
    // Every line gets the node's address and request port; missing fields become empty strings.
    _lines->setLines(sampleLines(node.value("address", std::string()), node.value("requestPort", std::string()),
                                 origin().toStdString()));
    _bootstrap->setPopUps(samplePopUps(origin().toStdString()));
    // Every line's business configuration lists the node, with the free trial
    // the account has left (DemoFreeTrial).
    Json config = FakeBoost::businessConfig(Json::array({node}));
    // Same beat interval as the fixed boost start answer.
    config["beatTime"] = kBeatTimeSeconds;
    _boost->setConfig(std::move(config));
    // A line that is not in the list (a stale id) is withdrawn.
    _boost->checkLinesOf(*_lines);
    return true;
}

void DemoService::resetFreeTrials()
{
    // Nothing to reset before start() has built the free trial.
    if (_freeTrial)
        _freeTrial->resetAll();
}

void DemoService::_loadState()
{
    // A missing state file means a first run: every fake keeps its defaults.
    QFile file(stateFile());
    if (!file.exists())
        return;
    Json state;
    if (file.open(QIODevice::ReadOnly))
        state = Json::parse(file.readAll().toStdString(), nullptr, false);
    file.close();
    if (!state.is_object()) {
        // Any earlier set-aside file is removed first, as QFile::rename does not replace an
        // existing file; the bad state is kept for inspection and the next save starts a new one.
        const QString aside = stateFile() + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::rename(stateFile(), aside);
        qWarning("vrel-demo-service: %s could not be read; set aside as %s, starting afresh", qPrintable(stateFile()),
                 qPrintable(aside));
        return;
    }
    // Only an unsigned value below 65536 is taken as the port; anything else leaves _lastPort
    // unchanged.
    if (auto port = state.find("port");
        port != state.end() && port->is_number_unsigned() && port->get<unsigned>() < 65536)
        _lastPort = static_cast<quint16>(port->get<unsigned>());
    // Each section is optional and restored into its own fake; a missing one leaves that fake as
    // constructed.
    if (auto service = state.find("service"); service != state.end())
        _bootstrap->restoreState(*service);
    if (auto login = state.find("login"); login != state.end())
        _login->restoreState(*login);
    if (auto account = state.find("account"); account != state.end())
        _account->restoreState(*account);
    if (auto store = state.find("store"); store != state.end())
        _store->restoreState(*store);
    if (auto refunds = state.find("refunds"); refunds != state.end())
        _refunds->restoreState(*refunds);
    // Non-integer values leave the promotion end at zero, so start() begins a new countdown.
    if (auto end = state.find("promotionEnd"); end != state.end() && end->is_number_integer())
        _promotionEndMs = end->get<qint64>();
}

void DemoService::_saveState()
{
    // ordered_json keeps these keys in the order written, so the file's layout is stable between
    // saves.
    const Json state = {{"port", _lastPort},           {"service", _bootstrap->state()},
                        {"login", _login->state()},    {"account", _account->state()},
                        {"store", _store->state()},    {"promotionEnd", _promotionEndMs},
                        {"refunds", _refunds->state()}};
    QString error;
    // Failing to save is only a warning; the service keeps running on its in-memory state.
    if (!writePrivately(stateFile(), QByteArray::fromStdString(state.dump(2)), &error))
        qWarning("vrel-demo-service: the state was not saved: %s", qPrintable(error));
}

void DemoService::_extendMembership(const QString &token, qint64 seconds)
{
    // A token without an account object gets nothing.
    Json user = _bootstrap->account(token);
    if (!user.is_object())
        return;
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime from = QDateTime::currentDateTime();
    // An active membership is extended from its end, otherwise from now; e.g. a member with 10
    // days left who buys 31 days ends up with 41 days from now, while an expired or never-member
    // account gets 31 days from now. An unparsable vipTime counts as no membership.
    if (user.value("vip", Json()) == Json(2) && user.contains("vipTime") && user["vipTime"].is_string()) {
        const QDateTime end = QDateTime::fromString(QString::fromStdString(user["vipTime"].get<std::string>()), format);
        if (end.isValid() && end > from)
            from = end;
    }
    user["vip"] = 2;
    user["vipTime"] = from.addSecs(seconds).toString(format).toStdString();
    // The membership is the account's: every session of it holds it.
    _bootstrap->addAccount(token, user);
    // When the account has a user id, every other session holding that user gets the same vip and
    // vipTime too.
    if (user.contains("uid") && user["uid"].is_string() && !user["uid"].get_ref<const std::string &>().empty()) {
        _bootstrap->updateUser(QString::fromStdString(user["uid"].get<std::string>()), [&user](Json &held) {
            held["vip"] = user["vip"];
            held["vipTime"] = user["vipTime"];
        });
    }
}

DemoService::Json DemoService::redemptionRecord(const QString &code, int hours)
{
    // Whole days are written in days, other counts in hours; e.g. 48 hours gives "2天" and 36 hours
    // gives "36小时".
    const QString duration = hours % 24 == 0 ? QString::number(hours / 24) + QStringLiteral("天")
                                             : QString::number(hours) + QStringLiteral("小时");
    // A paid-status record with zero amount whose discount field carries the redeemed code.
    return Json{{"status", 2},
                {"skuName", "兑换码"},
                {"discount", code.toStdString()},
                {"amount", 0},
                {"platformId", nullptr},
                {"payTime", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()},
                {"recordType", 3},
                {"duration", duration.toStdString()}};
}

DemoService::Json DemoService::samplePackages(qint64 promotionSeconds)
{
    // Builds the fields every package shares; extras are added on the returned object.
    const auto package = [](qint64 id, const char *name, qint64 type, qint64 days, double fee, const char *feeText,
                            Json payList) {
        return Json{
            {"id", id},     {"status", 1}, {"name", name},  {"showName", name},   {"type", type},
            {"days", days}, {"fee", fee},  {"feeStyle", 0}, {"feeText", feeText}, {"payList", std::move(payList)}};
    };
    Json subscription = package(1, "连续包月", 2, 31, 15.0, "￥15", Json::array({1, 2}));
    subscription["descTlc"] = "首月特惠";
    subscription["priceOrgStyle"] = 1;
    subscription["priceOrgText"] = "次月起￥25/月";
    subscription["descBottom"] = "到期前24小时自动续费，可随时在支付宝或微信中取消";
    Json month = package(2, "月卡", 1, 31, 25.0, "￥25", Json::array({1, 2}));
    month["descBottom"] = "购买后立即生效，有效期31天";
    Json quarter = package(3, "季卡", 1, 92, 68.0, "￥68", Json::array({1, 2}));
    quarter["originalPrice"] = 68.0;
    quarter["descBottom"] = "购买后立即生效，有效期92天";
    // The promotion appears only while seconds remain; its fee is the 68 price less the 20 cut,
    // 48.
    if (promotionSeconds > 0) {
        quarter["activity"] = Json{{"activityId", 31},      {"activityType", 1},
                                   {"cutFee", 20.0},        {"skuId", 3},
                                   {"descTlcType", 3},      {"descTlc", "限时立减20元"},
                                   {"priceOrgStyle", 1},    {"priceOrgText", "￥68"},
                                   {"discountTimeType", 2}, {"discountTimeCountdown", promotionSeconds},
                                   {"descBottomType", 3},   {"descBottom", "限时优惠，倒计时结束后恢复原价"},
                                   {"activityFee", 48.0}};
    }
    // The year package lists a different pair of payment methods from the others.
    Json year = package(4, "年卡", 1, 366, 198.0, "￥198", Json::array({2, 4}));
    year["descTlc"] = "最划算";
    year["priceOrgStyle"] = 1;
    year["priceOrgText"] = "￥300";
    year["descBottom"] = "年卡仅支持支付宝支付";
    return Json::array({subscription, month, quarter, year});
}

DemoService::Json DemoService::nodeCandidate() const
{
    // Null JSON before the node has started or after a failed start.
    return _node ? _node->candidate() : Json();
}

DemoService::Json DemoService::clientSettings() const
{
    const std::string self = origin().toStdString();
    // Every origin, primary and backup, is this service, and the client is told to trust the
    // authority file written at start.
    Json settings{{"api.origin", self},
                  {"web.origin", self},
                  {"api.backupOrigin", self},
                  {"web.backupOrigin", self},
                  {"domains.emergencyListUrl", self + FakeEmergencyListEndpoint::kPath.toStdString()},
                  {"ipCheck.firstUrl", self + "/json"},
                  {"ipCheck.secondUrl", self + "/geoip"},
                  {"share.landingUrl", self + kLandingPagePath},
                  {"tls.extraCaFile", authorityFile().toStdString()}};
    // The network path diagnosis measures the machine's own gateway in place
    // of a public resolver: the demo runs where the internet may be out of
    // reach, and the demo's lines lead to a node on loopback.
    const std::string gateway = defaultGateway();
    if (!gateway.empty()) {
        // Both the global and the mainland resolver settings get the same gateway; without one
        // they are left out.
        settings["pathDiagnosis.globalResolver"] = gateway;
        settings["pathDiagnosis.mainlandResolver"] = gateway;
    }
    // The client network check times connects to this service in place of a
    // public resolver, and lookups of this machine's own names (and of one
    // name that does not exist, to show a failed lookup).
    const QUrl selfUrl(origin());
    settings["speedTest.localTarget"] = QStringLiteral("%1:%2").arg(selfUrl.host()).arg(selfUrl.port()).toStdString();
    // Three names to look up: localhost, this machine's host name, and one under the reserved
    // .invalid domain, which never resolves.
    settings["speedTest.dnsNames"] =
        (QStringLiteral("localhost,") + QHostInfo::localHostName() + QStringLiteral(",missing.vrel.invalid"))
            .toStdString();
    settings["netCheck.fallbackNode"] = selfUrl.host().toStdString();
    // The internet check probes this service in place of two public sites.
    settings["reachability.hostA"] = selfUrl.host().toStdString();
    settings["reachability.hostB"] = selfUrl.host().toStdString();
    settings["reachability.port"] = selfUrl.port();
    return settings;
}

bool DemoService::writeClientSettings(const QString &path, QString *error) const
{
    // The settings file's folder is created first, with any parents; unlike start(), its
    // permissions are left as they are.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error != nullptr)
            *error = folder + QStringLiteral(": cannot be created");
        return false;
    }
    return writePrivately(path, QByteArray::fromStdString(clientSettings().dump(2)), error);
}

DemoService::Json DemoService::sampleLines(const std::string &address, const std::string &port,
                                           const std::string &origin)
{
    // Captures the shared address, port and origin by reference; it is only called within this
    // function.
    const auto line = [&address, &port, &origin](qint64 id, const char *name, qint64 startId, const char *start,
                                                 qint64 endId, const char *end, const char *picture, qint64 inLine,
                                                 qint64 sortId) {
        return Json{{"id", id},
                    {"name", name},
                    {"protocolType", 1},
                    {"ip", address},
                    {"port", port},
                    {"targetUser", 0},
                    {"vpnRegionStartId", startId},
                    {"vpnRegionStart", start},
                    {"vpnRegionStartImg", nullptr},
                    {"vpnRegionEndId", endId},
                    {"vpnRegionEnd", end},
                    {"vpnRegionEndImg", origin + "/demo/regions/" + picture + ".svg"},
                    {"delay", 0},
                    {"inLine", inLine},
                    {"inLineAvailable", 1},
                    {"inLineAvailableMsg", ""},
                    {"sortId", sortId}};
    };
    // Four lines leave the start region and the last goes the other way with inLine 1; sortId
    // keeps the listed order.
    return Json::array({line(101, "香港专线", 1, "中国大陆", 11, "中国香港", "hk", 0, 1),
                        line(102, "日本东京", 1, "中国大陆", 12, "日本", "jp", 0, 2),
                        line(103, "新加坡", 1, "中国大陆", 13, "新加坡", "sg", 0, 3),
                        line(104, "美国洛杉矶", 1, "中国大陆", 14, "美国", "us", 0, 4),
                        line(105, "回国专线", 20, "海外", 1, "中国大陆", "cn", 1, 5)});
}

DemoService::Json DemoService::samplePopUps(const std::string &origin)
{
    // Fields common to all popups; each caller adds its own show type and click behaviour.
    const auto popup = [](qint64 id, const char *name, qint64 priority, qint64 showPage) {
        return Json{{"id", id},           {"name", name},        {"type", 1},           {"priority", priority},
                    {"triggerTiming", 1}, {"particularPage", 0}, {"showPage", showPage}};
    };
    // Priorities run 30, 20, 10, and the first two share a showPage value while the membership
    // popup uses another.
    Json picture = popup(901, "demo-picture", 30, 1);
    picture["popUpShowType"] = 1;
    picture["popUpShowImg"] = origin + kPopupPicturePath;
    picture["popUpRedirectLocType"] = 1;
    picture["popUpClickType"] = 3;
    picture["popUpClickUrl"] = "1";
    // No click target opens the line selection: the card closes onto the home
    // screen, whose "线路" it names.
    Json card = popup(902, "demo-card", 20, 1);
    card["popUpShowType"] = 2;
    card["popUpShowTitle"] = "新线路上线";
    card["popUpShowText"] = "日本东京、新加坡、美国洛杉矶线路已开放，点击首页的「线路」即可切换体验。";
    card["popUpShowBtnRight"] = "知道了";
    card["popUpBottomBtn"] = 1;
    card["popUpClickType"] = 0;
    Json membership = popup(903, "demo-membership", 10, 2);
    membership["popUpShowType"] = 2;
    membership["popUpShowTitle"] = "会员专享";
    membership["popUpShowText"] = "开通会员，畅享全部线路。";
    membership["popUpShowBtnRight"] = "我知道了";
    membership["popUpClickType"] = 0;
    return Json::array({picture, card, membership});
}

QString DemoService::requestLine(const FakeRequest &request, const FakeReply &reply)
{
    // E.g. "POST /s/v1/network/probe 200 code 0" when the answer is JSON with an integer code,
    // otherwise just method, path and status.
    QString line = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path + QLatin1Char(' ') +
                   QString::number(reply.status);
    if (reply.contentType.startsWith("application/json")) {
        // Malformed or non-object bodies add nothing rather than throwing.
        const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
        if (body.is_object()) {
            if (auto code = body.find("code"); code != body.end() && code->is_number_integer())
                line += QStringLiteral(" code ") + QString::number(code->get<qint64>());
        }
    }
    return line;
}

DemoService::Json DemoService::sampleBanners(const std::string &origin, bool guest)
{
    const std::string pictures = origin + "/demo/banners/";
    Json banners = Json::array({
        // New lines: nothing opens the line selection, so the banner only
        // tells of them.
        Json{{"id", 101},
             {"name", "极速线路上新"},
             {"type", "activity"},
             {"img", pictures + "banner_speed.svg"},
             {"clickType", 0}},
        Json{{"id", 102},
             {"name", "开通会员"},
             {"type", "member_tips"},
             {"desc", "开通会员即可畅享全部线路"},
             {"img", pictures + "banner_member.svg"},
             {"clickType", 3},
             {"clickPage", 1}},
        Json{{"id", 103},
             {"name", "使用指南"},
             {"type", "activity"},
             {"img", pictures + "banner_help.svg"},
             {"clickType", 1},
             {"clickUrl", origin + "/demo/guide.html"}},
    });
    // The guest-only fourth banner opens a page through clickType 3 like the membership banner,
    // with its own clickPage.
    if (guest) {
        banners.push_back(Json{{"id", 104},
                               {"name", "手机号登录"},
                               {"type", "activity"},
                               {"img", pictures + "banner_login.svg"},
                               {"clickType", 3},
                               {"clickPage", 3}});
    }
    return banners;
}

void DemoService::addSampleMessages(FakeMessages &messages)
{
    constexpr qint64 kFeedbackId = 9001;
    // The first message is of the feedback type and carries the feedback id as text, which
    // setFeedback below links to its question and reply.
    messages.add(FakeMessages::message(1, "feedback", "您的反馈已有回复", "您反馈的加速问题已处理，点击查看官方回复。",
                                       "2025-05-02T09:03:00+08:00", false, std::to_string(kFeedbackId)));
    messages.setFeedback(kFeedbackId, FakeMessages::feedback(kFeedbackId, "晚上加速游戏时延迟偶尔升高，希望能看看。",
                                                             "2025-05-01T21:40:00+08:00",
                                                             "您好，已为您所在地区调整线路，请更新线路后重试。",
                                                             "2025-05-02T09:00:00+08:00"));
    // Twenty-four generated messages alternate by parity; e.g. n = 7 is odd, so it is a
    // member-service notice dated day 29 − 7 = 22 at "10:07", with its last flag false. Day
    // numbers run from 27 down to 4, zero-padded below 10, and the flag is set for n 21 to 25.
    for (qint64 n = 2; n <= 25; ++n) {
        const bool trial = n % 2 == 0;
        const qint64 dayOfMonth = 29 - n; // newest first
        const std::string day = (dayOfMonth < 10 ? "0" : "") + std::to_string(dayOfMonth);
        messages.add(
            FakeMessages::message(n, trial ? "trial" : "member_service",
                                  trial ? "试用时长提醒 " + std::to_string(n) : "会员服务通知 " + std::to_string(n),
                                  trial ? "您的免费试用时长即将用完，开通会员可继续畅享加速。"
                                        : "感谢您使用会员服务，本月的会员权益已发放到您的账户。",
                                  "2025-04-" + day + " 10:" + (n < 10 ? "0" : "") + std::to_string(n), n > 20));
    }
    // Fixed system messages use ids above the generated range, so none collide with 1 to 25.
    messages.add(FakeMessages::message(101, "system", "版本更新", "新版本已发布，优化了线路选择与连接速度。",
                                       "2025-05-01 08:00"));
    messages.add(FakeMessages::message(102, "system", "服务维护通知",
                                       "5月3日凌晨2:00-4:00进行服务维护，期间加速可能短暂中断。", "2025-04-28 12:00"));
    messages.add(
        FakeMessages::message(103, "system", "欢迎使用", "欢迎使用Vrel加速器，祝您使用愉快。", "2025-04-20", true));
}
