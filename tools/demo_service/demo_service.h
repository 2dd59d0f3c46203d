#pragma once

// DemoService: a local, stateful stand-in of the service to run the client
// against, built on the fakes the tests use (tests/fakes/). It serves, on one
// origin https://127.0.0.1:<port>, everything the client asks of the service:
// the bootstrap endpoints (/s/v1/init, /s/v1/user/info, /s/v1/startup) over
// the encrypted envelope, the usage-event log /s/v1/event/log, the health
// path /heath, the switch report /s/v1/domain/switch and the emergency list
// /domains/service-domains.txt (which names this origin), and the line list
// /s/v1/line/list (a few sample lines that lead to the demo's own node), and
// the boost: the business configuration /s/v1/line/config/info/v3 (the
// demo's node, a routing section the proxy core accepts, a heartbeat every
// kBeatTimeSeconds, a serial of its own and the account's free trial),
// /s/v1/line/boost/start (status 0), /s/v1/line/boost/ping (status 0) and
// /s/v1/line/boost/end (code 0), whose times run the free trial of a
// non-member down (DemoFreeTrial: a new account has freeTrialSeconds(); with
// none left the configuration answers 4601 and the start and the heartbeat
// status 1); background node probing:
// the node list /s/v1/network/nodes (one node, 127.0.0.1) and the results
// /s/v1/network/probe (code 0); the update check /s/v1/app/update/check (an
// optional update whose download page /download.html it serves); the plain
// reports
// /s/v1/boost/log and /s/v1/network/fail/log (code 0), and two IP-lookup
// services, /json and /geoip, that answer the address a request came from;
// the home banners /s/v1/banner/list (three, one of them membership tips, and
// for a guest a fourth that opens the login; their pictures under
// /demo/banners/) and the rating submission
// /s/v1/jasu/comment/add (code 0), and the pages the banners and the customer
// service lead to (/demo/guide.html, /demo/support.html); the download
// landing page kLandingPagePath that the client's shared link names; the
// message center (FakeMessages) over a mailbox of sample messages of both
// kinds, kept in memory only: more than one page of the account's own
// messages with one feedback reply, and a few system messages; the feedback
// form's uploads /s/v1/file/upload (an address for each file, whose content
// is not kept) and /s/v1/feedback (code 0).
// The SMS-code login (FakeLogin): each /s/v1/sms/send makes a new six-digit
// code for its number, told to the request log as "短信验证码 <number>:
// <code>" (a line before the request's own); /s/v1/sms/verify signs that
// number in with its latest code, once, and allows kDeviceLimit signed-in
// devices per account; the account of kBusyPhone starts with that many other
// devices, so its login is refused with the device list. The signed-in
// devices (FakeDevices) are the account's own: the SMS login's list of the
// request's account, and the calling device (a guest or WeChat account has
// only the caller); a kick signs that device out and the caller in, and
// answers the account of the request's login token (its token and user).
// Binding a number (FakePhone): /s/v1/user/mobile/bind with the code sent to
// that number binds a number that no other account holds to the account of
// the request's token; changing the number checks the current one through
// /s/v1/sms/verify with its own code.
// The logout (FakeSettings): /s/v1/user/logout signs the calling device out
// of its account and answers a new guest account.
// Redemption codes (FakeRedeem): kRedemptionCode adds kRedemptionHours of
// membership to the account of the request's login token (every session of
// it); any other code is refused with a message. What an account was granted
// (membership, free trial) is the account's: a later login of it, from any
// device, finds it, and the business configuration answers its free trial.
// The account endpoints (FakeAccount): WeChat login and binding, whose login
// page is the demo's scan page (a QR picture and "模拟扫码", which goes on to
// the callback on this origin as one fixed WeChat user), phone and WeChat
// unbinding and account deletion, kept in memory only.
// The membership store (FakeStore): four packages (samplePackages): a
// monthly subscription, a month, a quarter with a price-cut promotion that
// counts down to kPromotionHours after the first start (kept in the state;
// gone once it has run out) and a year that only Alipay pays; one-off orders
// and subscription sign-ups on WeChat (1) and Alipay (2), their states and
// each account's order list, kept in the state. An order is paid only on the
// demo's own payment page (/pay?id=<order>, the address the client shows as
// the code to scan or in its payment view; /pay lists the orders waiting):
// its "确认支付" marks it paid and adds the package's days of membership to
// the account that ordered it. No money moves anywhere. A redeemed code is
// listed in the account's order history too (redemptionRecord).
// Refunds (FakeRefunds, DemoRefunds): an account may ask a refund of its paid
// orders of the last 90 days, with up to five pictures or videos uploaded by
// PUT to the addresses the upload grants name (only their sizes are kept);
// its requests are kept in the state and decided on the review page
// /refund/review ("通过" / "驳回" with a reply), which also moves the order
// to after-sales and back.
// Every /s/v1/init answer carries server popups (samplePopUps): a picture-only
// one (its picture served at kPopupPicturePath) that leads to the membership
// tab and a card about new lines that points to the home's line selection, for
// the home tab, and a card for the membership tab. The lines (sampleLines)
// each lead to a region of their own, with its picture under /demo/regions/.
// As the service does,
// every envelope path but /s/v1/init answers code 4003 to a request without a
// login token it knows; a client without one obtains a guest's from /s/v1/init.
// As strict as the service (FakeService): every path answers 4000 to a
// request whose timestamp is more than ten minutes from its clock, and every
// envelope path to a body it cannot decrypt; the configuration of a line that
// is not in the line list answers 4701.
//
// Its data folder holds:
//  - tls/: its TLS authority and server certificate, made at the first start
//    and made again once expired; a client trusts tls/authority.pem through
//    its setting "tls.extraCaFile";
//  - state.json: the port it last served on and what the bootstrap endpoints
//    hold (accounts by login token with their free trial left, devices, the
//    guest count), the SMS
//    login's accounts by phone number with their devices, the WeChat users'
//    accounts, the store's orders and the end of its promotion, and the
//    refund requests, written
//    after every change, so that a restarted client finds its account again
//    (and a restarted service what it granted). A
//    state file that cannot be read is set aside as state.json.unreadable.
//
// Every answer is told to the request log as one line: time, method, path,
// HTTP status and, for an answer with a JSON code, that code.
//
// Beside it runs one proxy node (DemoNode): its authentication endpoint on an
// origin of its own, with the same TLS identity, and a real proxy core behind
// it; nodeCandidate() describes it as a business configuration lists a node.

#include "demo_free_trial.h"
#include "demo_node.h"
#include "demo_refunds.h"
#include "fakes/fake_account.h"
#include "fakes/fake_boost.h"
#include "fakes/fake_bootstrap.h"
#include "fakes/fake_devices.h"
#include "fakes/fake_domains.h"
#include "fakes/fake_feedback.h"
#include "fakes/fake_login.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_phone.h"
#include "fakes/fake_redeem.h"
#include "fakes/fake_refunds.h"
#include "fakes/fake_reports.h"
#include "fakes/fake_service.h"
#include "fakes/fake_settings.h"
#include "fakes/fake_store.h"
#include "fakes/tls_identity.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class DemoService {
public:
    using Json = nlohmann::ordered_json;
    using LineSink = std::function<void(const QString &)>;

    static constexpr int kCertificateDays = 825;
    static constexpr int kBeatTimeSeconds = 60;
    static constexpr const char *kPopupPicturePath = "/demo/popup_picture.svg";
    // The download landing page on the product site (the service's origin).
    static constexpr const char *kLandingPagePath = "/redirect/load.html";
    static constexpr int kDeviceLimit = 2;
    static constexpr const char *kBusyPhone = "13800000002";
    static constexpr const char *kRedemptionCode = "VREL2026";
    static constexpr int kRedemptionHours = 48;
    static constexpr int kPromotionHours = 72;

    static constexpr qint64 kFreeTrialSeconds = FakeBootstrap::kFreeTrialSeconds;

    explicit DemoService(QString dataFolder);
    ~DemoService();
    DemoService(const DemoService &) = delete;
    DemoService &operator=(const DemoService &) = delete;

    // Reads or makes the TLS identity, reads the state and listens. Port 0:
    // the port of the last run while it is free, else a fresh one. False with
    // the reason in `error`.
    bool start(quint16 port, QString *error);

    // The free trial of a new account (kFreeTrialSeconds unless set before
    // start()).
    qint64 freeTrialSeconds() const { return _freeTrialSeconds; }
    void setFreeTrialSeconds(qint64 seconds) { _freeTrialSeconds = seconds; }
    // Gives every account the whole free trial of a new one again (after
    // start()).
    void resetFreeTrials();

    QString origin() const;
    QString dataFolder() const { return _folder; }
    QString authorityFile() const;
    QString stateFile() const;

    // The client's settings for this service: every service origin, the
    // emergency list, the IP-lookup services, the internet check's hosts and
    // the client network check's targets, the shared link's landing page
    // and the authority to trust; and the machine's default gateway as the
    // network path diagnosis's resolvers, when it has one.
    Json clientSettings() const;
    bool writeClientSettings(const QString &path, QString *error) const;

    void setRequestLog(LineSink sink) { _requestLog = std::move(sink); }

    FakeBootstrap &bootstrap() { return *_bootstrap; }
    FakeReports &reports() { return *_reports; }
    FakeMessages &messages() { return *_messages; }
    FakeLogin &login() { return *_login; }
    FakeStore &store() { return *_store; }
    FakeRefunds &refunds() { return *_refunds; }

    // Fills a mailbox with the sample messages.
    static void addSampleMessages(FakeMessages &messages);

    // The node: {"address", "port", "requestPort", "requestToken",
    // "requestSalt", "directLine"} (null before start()).
    Json nodeCandidate() const;
    DemoNode *node() { return _node.get(); }
    // The sample lines of the line list, all leading to the node at `address`
    // and `port`, each to a region of its own with its picture on `origin`.
    static Json sampleLines(const std::string &address, const std::string &port, const std::string &origin);
    // The home banners, their pictures on `origin`; the one that invites to
    // log in for a `guest` only.
    static Json sampleBanners(const std::string &origin, bool guest);

    // The store's packages, the quarter's promotion with `promotionSeconds`
    // left (none when they have run out).
    static Json samplePackages(qint64 promotionSeconds);
    // The order-history record of a redeemed `code` worth `hours`.
    static Json redemptionRecord(const QString &code, int hours);
    // The end of the store's promotion (ms since the epoch).
    qint64 promotionEndMs() const { return _promotionEndMs; }

    // The server popups of the init answers; the picture address on `origin`.
    static Json samplePopUps(const std::string &origin);

    // The line told for one answer (without the time).
    static QString requestLine(const FakeRequest &request, const FakeReply &reply);

private:
    // Serves the picture of the resource `resource` at `path`.
    // A file of the demo's resources at `path` (404 when it is missing).
    void serveResource(const QString &path, const QString &resource, const QByteArray &contentType);
    void servePicture(const QString &path, const QString &resource);
    // `line` on the request log, after the time.
    void _tell(const QString &line);
    // The phone of the SMS login whose account the request's token belongs to.
    QString _phoneOf(const ServiceRequest &request) const;
    bool _loadIdentity(QString *error);
    // Adds `seconds` of membership to the account of `token` and every other
    // session of its user, from now or from the end of its membership.
    void _extendMembership(const QString &token, qint64 seconds);
    void _loadState();
    void _saveState();

    QString _folder;
    quint16 _lastPort = 0;
    std::unique_ptr<FakeService> _service;
    std::unique_ptr<FakeBootstrap> _bootstrap;
    std::unique_ptr<FakeDomainEndpoints> _domains;
    std::unique_ptr<FakeEmergencyListEndpoint> _emergencyList;
    std::unique_ptr<DemoNode> _node;
    std::unique_ptr<FakeLineList> _lines;
    std::unique_ptr<FakeBoost> _boost;
    std::unique_ptr<DemoFreeTrial> _freeTrial;
    qint64 _freeTrialSeconds = kFreeTrialSeconds;
    std::unique_ptr<FakeReports> _reports;
    std::unique_ptr<FakeUpdateCheck> _update;
    std::unique_ptr<FakeActivity> _activity;
    std::unique_ptr<FakeMessages> _messages;
    std::unique_ptr<FakeFeedback> _feedback;
    std::unique_ptr<FakeLogin> _login;
    std::unique_ptr<FakeDevices> _devices;
    std::unique_ptr<FakePhone> _phone;
    std::unique_ptr<FakeSettings> _settings;
    std::unique_ptr<FakeRedeem> _redeem;
    std::unique_ptr<FakeAccount> _account;
    std::unique_ptr<FakeStore> _store;
    std::unique_ptr<FakeRefunds> _refunds;
    std::unique_ptr<DemoRefunds> _refundDesk;
    qint64 _promotionEndMs = 0;
    LineSink _requestLog;
};
