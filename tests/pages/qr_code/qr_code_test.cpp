// The QR dialog: the QR code's modules against libqrencode and as painted,
// the WeChat login callback (host, path, decoding, missing state), the
// dialog's content by kind, its close button and the login page's callback
// through the embedded browser's signal.

#include "features_shared/qr_code/qr_code_type.h"
#include "pages/qr_code/qr_code_dialog_controller.h"
#include "pages/qr_code/qr_code_painter.h"
#include "pages/qr_code/wechat_login_callback.h"
#include "pages_support.h"
#include "routes/routes_support.h"
#include "support/log_capture.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QTemporaryDir>

#include <qrencode.h>

#include <gtest/gtest.h>

// Declared here so the fixture can register the Vrel QML module's types before it loads the
// dialog's widget from qrc; QrDialogTest's constructor calls it first.
void qml_register_types_Vrel();

namespace {

// The one host ServiceHosts treats as the service's own. Callback addresses on it can be accepted,
// and those on any other host are rejected.
const QString kHost = QStringLiteral("h5.vrel.test");

// The texts cover a payment address with a query, a short plain code, an address with non-ASCII
// characters (several UTF-8 bytes each) and a long address padded with 240 'x' so that it needs a
// larger symbol than the short code.
const QStringList kTexts = {
    QStringLiteral("https://pay.vrel.test/order?id=20261215&amount=9.90&sign=AbCdEf"),
    QStringLiteral("WXPAY-0042"),
    QStringLiteral("https://h5.vrel.test/活动/邀请?from=用户"),
    QStringLiteral("https://pay.vrel.test/") + QString(240, QLatin1Char('x')),
};

// libqrencode's own answer for `text` (automatic version, level L, 8-bit
// hint, case kept).
QrModules reference(const QString &text)
{
    // Converting to UTF-8 matches how 8-bit mode carries the non-ASCII text in kTexts.
    const QByteArray data = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest version that fits the data at level L. The
    // result is null when it cannot encode, which gives back an empty QrModules of width 0.
    QRcode *code = QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    QrModules out;
    if (code == nullptr)
        return out;
    out.width = code->width;
    // data holds width*width bytes, row by row. Only bit 0 marks a dark module; libqrencode keeps
    // other bookkeeping in the higher bits, so they are masked off.
    for (int i = 0; i < code->width * code->width; ++i)
        out.dark.push_back((code->data[i] & 1) != 0);
    // The result belongs to libqrencode and is freed only after every module has been copied.
    QRcode_free(code);
    return out;
}

// The web hosts that are the service's own.
struct ServiceHosts final : WebOrigins {
    // isManagedH5Uri looks at the host alone. The scheme, user info and path checks in the
    // callback test must therefore come from parseWechatLoginCallback itself.
    QSet<QString> hosts{kHost};
    QString h5BaseUrl() const override { return QStringLiteral("https://") + kHost; }
    bool isManagedH5Uri(const QUrl &url) const override { return hosts.contains(url.host()); }
};

// Besides matching libqrencode, every width must be a valid symbol size: 17 + 4 × version. Version
// 1 gives 21 and version 2 gives 25, so (width − 17) is always a multiple of 4.
TEST(QrCodeTest, TheModulesAreLibqrencodesAtLevelLWithTheVersionForTheData)
{
    for (const QString &text : kTexts) {
        SCOPED_TRACE(text.toStdString());
        const QrModules modules = encodeQrCode(text);
        EXPECT_EQ(modules, reference(text));
        EXPECT_GE(modules.width, 21);
        EXPECT_EQ((modules.width - 17) % 4, 0);
    }
    // A longer text needs a larger symbol, and case is kept.
    EXPECT_LT(encodeQrCode(kTexts[1]).width, encodeQrCode(kTexts[3]).width);
    // The two addresses differ only in the case of the path. If case were folded, both would
    // encode the same.
    EXPECT_NE(encodeQrCode(QStringLiteral("https://a.test/AbC")), encodeQrCode(QStringLiteral("https://a.test/abc")));
    // Empty text yields no symbol: width 0.
    EXPECT_EQ(encodeQrCode(QString()).width, 0);
}

TEST(QrCodeTest, ThePaintedPictureShowsEveryModuleWithoutGapsInsideTheQuietMargin)
{
    // 200 gives a whole-pixel margin of 10. 317 gives 317×10/200 = 15 after integer division. With
    // either side the cell size is fractional: for a 21-module code at side 200 it is 180/21 ≈
    // 8.57 px.
    for (int side : {200, 317}) {
        for (const QString &text : kTexts) {
            SCOPED_TRACE(side);
            SCOPED_TRACE(text.toStdString());
            const QrModules modules = encodeQrCode(text);
            const QImage image = paintQrCode(modules, side);
            ASSERT_EQ(image.size(), QSize(side, side));
            // Only exact opaque black counts. An anti-aliased grey edge counts as neither colour
            // and is caught as stray below.
            const auto black = [&](int x, int y) { return image.pixel(x, y) == qRgb(0, 0, 0); };

            // Only black and white, and nothing dark in the margin.
            const int margin = int(qrQuietMargin(side));
            EXPECT_EQ(margin, side * 10 / 200);
            int stray = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QRgb p = image.pixel(x, y);
                    const bool inMargin = x < margin || y < margin || x >= side - margin || y >= side - margin;
                    // A pixel is stray if it is neither pure white nor pure black, or if it is
                    // black inside the margin band on any of the four edges.
                    stray += (p != qRgb(255, 255, 255) && p != qRgb(0, 0, 0)) || (inMargin && black(x, y));
                }
            }
            EXPECT_EQ(stray, 0);

            // Every module's centre has its colour, and two dark neighbours
            // are joined along the line between their centres.
            const double cell = (side - 2.0 * qrQuietMargin(side)) / modules.width;
            // For example, side 200 and width 21 give centre(0) = int(10 + 0.5 × 8.57) = 14.
            const auto centre = [&](int i) { return int(qrQuietMargin(side) + (i + 0.5) * cell); };
            int wrong = 0;
            int gaps = 0;
            for (int y = 0; y < modules.width; ++y) {
                for (int x = 0; x < modules.width; ++x) {
                    // Each module is sampled at its centre pixel and compared with the encoder's
                    // answer.
                    wrong += black(centre(x), centre(y)) != modules.isDark(x, y);
                    // For each pair of dark neighbours in a row, every pixel on the segment
                    // between their centres must be black. A white seam left by rounding each
                    // module's square on its own would show up here as a gap.
                    if (x + 1 < modules.width && modules.isDark(x, y) && modules.isDark(x + 1, y)) {
                        for (int px = centre(x); px <= centre(x + 1); ++px)
                            gaps += !black(px, centre(y));
                    }
                    // This is the same check down a column, for vertically adjacent dark modules.
                    if (y + 1 < modules.width && modules.isDark(x, y) && modules.isDark(x, y + 1)) {
                        for (int py = centre(y); py <= centre(y + 1); ++py)
                            gaps += !black(centre(x), py);
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(gaps, 0);
        }
    }
}

TEST(QrCodeTest, TheLoginCallbackIsTakenOnlyFromTheServicesOwnPageAndDecoded)
{
    const ServiceHosts hosts;
    // Adapts ServiceHosts into the host predicate that parseWechatLoginCallback takes.
    const auto own = [&hosts](const QUrl &url) { return hosts.isManagedH5Uri(url); };
    struct Case {
        const char *name;
        QString address;
        std::optional<WechatLoginCallback> expected;
    };
    const QString page = QStringLiteral("https://h5.vrel.test/wechat/login/pc");
    const auto ok = [](const char *code, const char *state) {
        return std::optional<WechatLoginCallback>(
            WechatLoginCallback{QString::fromUtf8(code), QString::fromUtf8(state)});
    };
    // An address is accepted only with https, the own host and a path ending in /wechat/login/pc,
    // even under a prefix. A code must be present, while a missing state becomes an empty one.
    // Extra parameters are ignored and values are percent-decoded, so a%2Bb%26c%3D becomes a+b&c=.
    // A foreign host, plain http, the marker only inside a query, the own host as user info and
    // the path pcx are all refused.
    const Case cases[] = {
        {"own host", page + QStringLiteral("?code=C1&state=S1"), ok("C1", "S1")},
        {"own host under a prefix", QStringLiteral("https://h5.vrel.test/api/wechat/login/pc?code=C1&state=S1"),
         ok("C1", "S1")},
        {"state first", page + QStringLiteral("?state=S1&code=C1"), ok("C1", "S1")},
        {"encoded values", page + QStringLiteral("?code=a%2Bb%26c%3D&state=%E4%B8%AD%20x%2F1"), ok("a+b&c=", "中 x/1")},
        {"extra parameters stay out", page + QStringLiteral("?code=C1&state=S1&lang=zh&x=1"), ok("C1", "S1")},
        {"missing state", page + QStringLiteral("?code=C1"), ok("C1", "")},
        {"empty state", page + QStringLiteral("?code=C1&state="), ok("C1", "")},
        {"foreign host", QStringLiteral("https://evil.test/wechat/login/pc?code=C1&state=S1"), std::nullopt},
        {"own host over http", QStringLiteral("http://h5.vrel.test/wechat/login/pc?code=C1&state=S1"), std::nullopt},
        {"marker in another host's query",
         QStringLiteral("https://evil.test/r?next=https://h5.vrel.test/wechat/login/pc?code=C1&state=S1"),
         std::nullopt},
        {"marker in the own host's query",
         QStringLiteral("https://h5.vrel.test/jump?to=/wechat/login/pc?code=C1&state=S1"), std::nullopt},
        {"own host as a user name", QStringLiteral("https://h5.vrel.test@evil.test/wechat/login/pc?code=C1&state=S1"),
         std::nullopt},
        {"other path", QStringLiteral("https://h5.vrel.test/wechat/login/pcx?code=C1&state=S1"), std::nullopt},
        {"no code", page + QStringLiteral("?state=S1"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseWechatLoginCallback(QUrl(c.address), own), c.expected);
    }
    // With a default-constructed predicate, even the valid login address is refused.
    EXPECT_FALSE(parseWechatLoginCallback(QUrl(page + QStringLiteral("?code=C1&state=S1")), {}));
}

TEST(QrCodeTest, TheKindIsTheValueOrItsTextForm)
{
    // Each kind round-trips through both input forms: the enum wrapped in a QVariant and its text
    // form.
    for (QRCodeType type : {QRCodeType::qrCodePay, QRCodeType::urlPayWeb, QRCodeType::wxLogin}) {
        EXPECT_EQ(qrCodeTypeOf(QVariant::fromValue(type)), type);
        EXPECT_EQ(qrCodeTypeOf(toString(type)), type);
    }
    EXPECT_EQ(toString(QRCodeType::wxLogin), QStringLiteral("QRCodeType.wxLogin"));
    // Only the qualified text form "QRCodeType.<name>" is taken. A bare name and a null QVariant
    // give nullopt.
    EXPECT_EQ(qrCodeTypeOf(QStringLiteral("wxLogin")), std::nullopt);
    EXPECT_EQ(qrCodeTypeOf(QVariant()), std::nullopt);
}

// ---- The dialog ----

// A stand-in of the embedded browser: the controller it is handed.
constexpr const char *kBrowserStub = R"(import QtQuick
Item {
    objectName: "browser"
    property QtObject controller
}
)";

// folder and hosts are declared before bodies, so the stub's path and the origins pointer exist
// when bodies is constructed. page is declared last, so it is destroyed first even without the
// explicit reset.
class QrDialogTest : public ::testing::Test {
protected:
    QrDialogTest()
    {
        qml_register_types_Vrel();
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
        // The stored record_log flag is set before any dialog opens. The unknown-kind test then
        // expects its log line to show up in log.
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
        QFile file(folder.filePath(QStringLiteral("Browser.qml")));
        if (file.open(QIODevice::WriteOnly))
            file.write(kBrowserStub);
    }
    ~QrDialogTest() override
    {
        // The QML body goes first, while the controller it points at still exists. Then overlays
        // are closed newest first until closeNewest reports none left, and pump runs the events
        // those closes queued.
        page.reset();
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    QUrl browserStub() const { return QUrl::fromLocalFile(folder.filePath(QStringLiteral("Browser.qml"))); }

    // Opens the dialog through the launcher and draws its body.
    Pending<std::optional<QVariant>> open(QRCodeType type, bool asText = false)
    {
        // asText sends the kind as its "QRCodeType.<name>" string, which exercises the launcher's
        // text path.
        const QVariant kind = asText ? QVariant(toString(type)) : QVariant::fromValue(type);
        // The Pending completes when the dialog closes. nullopt means it was closed without a
        // result.
        Pending<std::optional<QVariant>> shown(CommonDialogCatalogue::showQRCodeHandle(
            QStringLiteral("微信扫码支付"), QStringLiteral("请在5分钟内完成支付"), address(type), kind));
        // pump lets the launcher place its overlay before the newest dialog entry is looked up.
        pump();
        const auto entries = openOf(OverlayEntry::Dialog);
        // dialog stays null when no dialog opened; every test asserts on it before using the page.
        dialog = entries.empty() ? nullptr : controllerOf<DialogQRCodeHandleController>(entries.back());
        if (dialog != nullptr) {
            // The widget is created by hand with the controller as its initial property, so the
            // test reaches its children through page.
            QQmlComponent component(&qmlEngine,
                                    QUrl(QStringLiteral("qrc:/Vrel/pages/qr_code/DialogQRCodeHandleWidget.qml")));
            page.reset(
                component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(dialog)}}));
            EXPECT_TRUE(page) << component.errorString().toStdString();
            // A fixed width gives the layout a size, so visibility and the browser's size can be
            // read back.
            if (page)
                page->setProperty("width", 375);
        }
        return shown;
    }

    static QString address(QRCodeType type)
    {
        // The login kind gets a login address and the payment kinds a payment address.
        // EachKindShowsItsContent compares the QR text and the browser's URL with these.
        return type == QRCodeType::wxLogin ? QStringLiteral("https://open.wx.test/connect/qrconnect?appid=a1")
                                           : QStringLiteral("https://pay.vrel.test/order?id=7");
    }

    QObject *child(const char *name) const
    {
        // Children are found by objectName. The result is null when no page was created or no such
        // child exists.
        return page ? page->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
    }
    static QrCodeDialogBodies::Parts bodiesParts(const WebOrigins *origins)
    {
        // Only the bridge's origins are filled in. The pointer is not owned, so hosts must outlive
        // bodies, which the member order ensures.
        QrCodeDialogBodies::Parts parts;
        parts.browser.bridge.origins = origins;
        return parts;
    }
    bool shows(const char *name) const
    {
        // A child counts as shown only if it exists and its visible property is true. A missing
        // child reads as hidden.
        QObject *item = child(name);
        return item != nullptr && item->property("visible").toBool();
    }

    QTemporaryDir folder;
    RootReset reset;
    ServiceHosts hosts;
    QrCodeDialogBodies bodies{bodiesParts(&hosts), browserStub()};
    // Registers bodies as the DialogBodies for the fixture's lifetime, so the launcher builds the
    // QR dialog from them.
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
    ScopedStore store{memoryStore()};
    LogCapture log;
    WarningCapture warnings;
    QQmlEngine qmlEngine;
    DialogQRCodeHandleController *dialog = nullptr;
    std::unique_ptr<QObject> page;
};

TEST_F(QrDialogTest, EachKindShowsItsContent)
{
    // heading covers both title and subtitle. browser holds the expected size, or nullopt when no
    // browser should load. centred is the browser controller's centerContent flag.
    struct Case {
        QRCodeType type;
        bool heading;
        bool qrCode;
        std::optional<QSizeF> browser;
        bool centred;
    };
    // qrCodePay paints the code itself. urlPayWeb opens the address in a 155×155 centred browser.
    // wxLogin opens it in a 290×320 browser with no heading at all.
    const Case cases[] = {
        {QRCodeType::qrCodePay, true, true, std::nullopt, false},
        {QRCodeType::urlPayWeb, true, false, QSizeF(155, 155), true},
        {QRCodeType::wxLogin, false, false, QSizeF(290, 320), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.type).toStdString());
        Pending<std::optional<QVariant>> shown = open(c.type);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(page);
        EXPECT_EQ(shows("title"), c.heading);
        EXPECT_EQ(shows("subtitle"), c.heading);
        if (c.heading) {
            EXPECT_EQ(child("title")->property("text").toString(), QStringLiteral("微信扫码支付"));
            EXPECT_EQ(child("subtitle")->property("text").toString(), QStringLiteral("请在5分钟内完成支付"));
        }
        EXPECT_EQ(shows("qrCode"), c.qrCode);
        if (c.qrCode) {
            auto *code = qobject_cast<QQuickItem *>(child("qrCode"));
            ASSERT_NE(code, nullptr);
            EXPECT_EQ(code->property("text").toString(), address(c.type));
            // modules carries the encoded symbol's width. The item's square size comes from
            // layout, so only its being positive and square is checked.
            EXPECT_EQ(code->property("modules").toInt(), encodeQrCode(address(c.type)).width);
            EXPECT_GT(code->width(), 0);
            EXPECT_EQ(code->width(), code->height());
            QString label;
            // The accessible label lives on an attached object. It is found by scanning the item's
            // children for one whose class name contains "Accessible".
            for (QObject *attached : code->children()) {
                if (QByteArray(attached->metaObject()->className()).contains("Accessible"))
                    label = attached->property("name").toString();
            }
            EXPECT_EQ(label, QStringLiteral("qr code"));
        }
        EXPECT_EQ(shows("browserLoader"), c.browser.has_value());
        QObject *browser = child("browser");
        EXPECT_EQ(browser != nullptr, c.browser.has_value());
        if (browser != nullptr) {
            ASSERT_NE(dialog->browser(), nullptr);
            EXPECT_EQ(dialog->browser()->currentUrl(), address(c.type));
            EXPECT_EQ(dialog->browserSize(), *c.browser);
            EXPECT_EQ(QSizeF(browser->property("width").toReal(), browser->property("height").toReal()), *c.browser);
            EXPECT_EQ(dialog->browser()->centerContent(), c.centred);
            // The stub's controller property must be the very browser controller the dialog
            // exposes.
            EXPECT_EQ(browser->property("controller").value<QObject *>(), dialog->browser());
        } else {
            EXPECT_EQ(dialog->browser(), nullptr);
        }
        // The body is released before tapClose, so it does not outlive the controller that the
        // close tears down.
        page.reset();
        dialog->tapClose();
        EXPECT_EQ(waitFor(shown), std::nullopt);
    }
    // Any warning not declared as expected fails here, with all of them joined in the failure
    // message.
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), std::string());
}

TEST_F(QrDialogTest, TheCloseButtonGivesNoResultForEveryKind)
{
    for (QRCodeType type : {QRCodeType::qrCodePay, QRCodeType::urlPayWeb, QRCodeType::wxLogin}) {
        for (bool asText : {false, true}) {
            SCOPED_TRACE(toString(type).toStdString());
            SCOPED_TRACE(asText);
            Pending<std::optional<QVariant>> shown = open(type, asText);
            ASSERT_NE(dialog, nullptr);
            // Both input forms resolve to the same kind on the controller.
            EXPECT_EQ(dialog->type(), type);
            QObject *close = child("closeButton");
            ASSERT_NE(close, nullptr);
            // Invoking the button's tapped signal walks the same path a user's tap would.
            QMetaObject::invokeMethod(close, "tapped");
            EXPECT_EQ(waitFor(shown), std::nullopt);
        }
    }
}

TEST_F(QrDialogTest, TheLoginPageClosesWithTheCallbacksCodeAndStateOnly)
{
    Pending<std::optional<QVariant>> shown = open(QRCodeType::wxLogin);
    ASSERT_NE(dialog, nullptr);
    VrelBrowserController *browser = dialog->browser();
    ASSERT_NE(browser, nullptr);

    // Addresses that only look like the callback leave the dialog open.
    for (const char *address : {"https://evil.test/wechat/login/pc?code=X&state=Y",
                                "https://evil.test/r?u=https://h5.vrel.test/wechat/login/pc?code=X&state=Y"}) {
        // The signal is emitted on the browser controller directly, since the stub never
        // navigates.
        emit browser->closeRequested(QString::fromLatin1(address));
        pump();
        // Addresses on a foreign host, even with the login marker inside a query, must leave the
        // dialog open.
        EXPECT_FALSE(shown.done()) << address;
    }

    // %2B decodes to '+'. The dialog's result is a map holding only code and state.
    emit browser->closeRequested(QStringLiteral("https://h5.vrel.test/wechat/login/pc?code=C%2B1&state=S1"));
    const std::optional<QVariant> result = waitFor(shown);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->toMap(), (QVariantMap{{QStringLiteral("code"), QStringLiteral("C+1")},
                                            {QStringLiteral("state"), QStringLiteral("S1")}}));
}

TEST_F(QrDialogTest, ThePaymentPagesCallbackAndAnUnknownKindChangeNothing)
{
    Pending<std::optional<QVariant>> shown = open(QRCodeType::urlPayWeb);
    ASSERT_NE(dialog, nullptr);
    // On the payment kind, even a valid login callback is ignored and the dialog stays open.
    dialog->browserClosing(QStringLiteral("https://h5.vrel.test/wechat/login/pc?code=C1&state=S1"));
    pump();
    EXPECT_FALSE(shown.done());

    // The bare name "wxLogin" is not a valid kind. dialogBody returns nothing and logs the unknown
    // type.
    EXPECT_FALSE(bodies.dialogBody(FeatureDialog::qrCodeHandle, {{QStringLiteral("kind"), QStringLiteral("wxLogin")}}));
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[DialogQRCodeHandleWidget] 未知的二维码弹窗类型")));
    // These bodies build only the QR dialog, so any other feature dialog gets none.
    EXPECT_FALSE(bodies.dialogBody(FeatureDialog::share, {}));
}

} // namespace
