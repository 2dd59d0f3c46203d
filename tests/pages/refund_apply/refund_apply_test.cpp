// The refund form: the description's input rule and limit, when it may be
// submitted, what is sent and when it is sent again, the orders it starts
// from, the reason sheet, and the evidence: picking within the limits, the
// uploads through a grant to a loopback PUT endpoint, failures, retries and
// removal while uploading. Also the profile tab's refund entry, and the form
// drawn: the order menu under its selector, the evidence tiles' taps.

#include "common/toast_utils.h"
#include "core/seams/membership.h"
#include "fakes/fake_https_server.h"
#include "fakes/fake_service.h"
#include "fakes/test_tls.h"
#include "features_shared/media/feedback_media.h"
#include "features_shared/membership/membership_services.h"
#include "page_views.h"
#include "pages/profile/profile_controller.h"
#include "pages/refund_apply/refund_apply_controller.h"
#include "pages/refund_apply/refund_reason_sheet.h"
#include "pages_support.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"
#include "widgets/media/desktop_file_picker.h"

#include <QFile>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using Json = nlohmann::ordered_json;

void qml_register_types_Vrel();

// formatEditUpdate is given the previous edit (empty here) and the typed one, and returns the text
// and selection to show. CR LF and lone CR become LF. Blank lines before the first word go, but
// spaces on that word's line stay. Trailing breaks and blanks go too. The selection moves back by
// what was removed before it and is clamped to the text.
TEST(RefundDescription, TheInputRuleKeepsTheCaretWhereItWas)
{
    using E = DescriptionEdit;
    struct Case {
        const char *name;
        E typed;
        E shown;
    };
    // This is 20 UTF-16 units with the caret at the end. Removing the leading and trailing CR LF
    // pairs and turning the middle one into LF leaves "Hello\nWorld", so the caret is at 11.
    const QString pasted = QStringLiteral("\r\n\r\nHello\r\nWorld\r\n\r\n");
    const std::vector<Case> cases = {
        {"a pasted text with CR LF", E{pasted, int(pasted.size()), int(pasted.size())}, E{"Hello\nWorld", 11, 11}},
        {"spaces before the first word stay", E{" \t\n  Hello", 10, 10}, E{"  Hello", 7, 7}},
        {"a break typed at the end goes", E{"Hello\n", 6, 6}, E{"Hello", 5, 5}},
        {"a break typed in the middle stays", E{"Hel\nlo", 4, 4}, E{"Hel\nlo", 4, 4}},
        {"a lone CR is a break", E{"a\rb", 2, 2}, E{"a\nb", 2, 2}},
        {"a selection over removed blank lines", E{"\n\nab", 0, 4}, E{"ab", 0, 2}},
        {"trailing blanks after the last break go too", E{"ab\n  \n\t", 7, 7}, E{"ab", 2, 2}},
        {"a caret past the end is clamped", E{"ab", 9, 9}, E{"ab", 2, 2}},
    };
    // As traced for the second case, " \t\n" is three units before the caret, so the caret moves
    // from 10 to 7.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RefundApplyController::formatEditUpdate(E{}, c.typed), c.shown);
    }
    // While an input method composes, nothing is rewritten.
    const E composing{QStringLiteral("\r\n\nni"), 4, 4, true};
    // The fourth field marks composition. Such an edit comes back unchanged, CR LF and leading
    // breaks included.
    EXPECT_EQ(RefundApplyController::formatEditUpdate(E{}, composing), composing);
}

namespace {

// A refund form on the fake service, with a scripted file dialog and reason
// sheet, a loopback PUT endpoint for the evidence, and the toasts and events
// it shows and reports.
class RefundFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process trusts the test certificate, so the loopback HTTPS upload server is
        // accepted.
        TestTls::instance().trustInThisProcess();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(uploads.start());
        // Every upload is answered with putReply as it stands at that moment, so tests switch
        // between 200 and 403 mid-test. Setting hold leaves the request unanswered, so the upload
        // keeps running.
        uploads.setFallback([this](const FakeRequest &) {
            FakeReply reply = putReply;
            reply.contentType = "text/plain";
            return reply;
        });
        // Image and video grants are both answered by grantReply, so grants counts both.
        service.on(RefundRequestService::kImageGrantPath, [this](const ServiceRequest &) { return grantReply(); });
        service.on(RefundRequestService::kVideoGrantPath, [this](const ServiceRequest &) { return grantReply(); });
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &toastWatch, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
    }

    ServiceReply grantReply()
    {
        // A refusal is answered with code 4600 and its text and counts no grant, so no upload
        // follows.
        if (!grantRefusal.isEmpty())
            return ServiceReply::withCode(4600, grantRefusal);
        // The Nth grant points to /up/N and hands out tok-N. A retry after one grant therefore
        // gets tok-2, and token order can be traced to grant order.
        ++grants;
        return ServiceReply::ok(
            Json{{"method", "PUT"},
                 {"uploadUrl", (uploads.origin() + QStringLiteral("/up/%1").arg(grants)).toStdString()},
                 {"headers", Json{{"x-upload-signature", "sig"}}},
                 {"uploadToken", QStringLiteral("tok-%1").arg(grants).toStdString()},
                 {"expiresAt", QDateTime::currentSecsSinceEpoch() + 600},
                 {"maxFileSize", RefundApplyController::kMaxEvidenceBytes}});
    }

    // A form on the fake service. The picker records the extensions and count it is asked for and
    // returns picked, where nullopt means a cancelled dialog. The reason sheet records the current
    // reason and returns sheetAnswer, where nullopt means closed without a choice. Empty arguments
    // leave the form with no orders given.
    std::unique_ptr<RefundApplyController> form(QVariant arguments = {})
    {
        RefundApplyController::Parts parts;
        parts.refunds = RefundRequestService(HttpUtils::withBaseUrl(service.origin()));
        parts.picker = [this](QStringList extensions, int maxCount) -> QCoro::Task<std::optional<QList<PickedFile>>> {
            offered << extensions;
            asked << maxCount;
            co_return std::optional<QList<PickedFile>>(picked);
        };
        parts.reasonSheet = [this](QVariant current) -> QCoro::Task<std::optional<QVariant>> {
            sheetCurrent = current;
            co_return std::optional<QVariant>(sheetAnswer);
        };
        return std::make_unique<RefundApplyController>(std::move(parts), std::move(arguments));
    }

    // A file of `size` bytes in the folder, as the dialog reports it.
    PickedFile file(const QString &name, qint64 size = 64)
    {
        // Resizing creates the file at the given size with no content to write; the dialog's
        // answer pairs its name, path and size.
        const QString path = folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_TRUE(out.resize(size));
        return PickedFile{name, path, size};
    }

    // canApply holds only with at least one order. The orders are R1 to Rn, each with the same
    // name, an amount of 30 and the same time.
    static RefundEligibility eligibility(int orders)
    {
        RefundEligibility e;
        e.canApply = orders > 0;
        for (int i = 1; i <= orders; ++i)
            e.list << RefundApplyOrder{QStringLiteral("R%1").arg(i), QStringLiteral("月卡"), 30, "2026/12/01 10:00"};
        return e;
    }

    // A form with an order, a reason, a description and the confirmation.
    void fill(RefundApplyController &f)
    {
        // Every part submitting needs: the first order, a reason, a four-character description
        // with the caret at its end and no composition, and the confirmation. The confirmation
        // starts off, so one toggle sets it.
        f.selectOrder(0);
        f.selectReason(RefundApplyReason::other);
        f.editDescription(QStringLiteral("没有到账"), 4, false);
        f.toggleConfirmation();
    }

    // A role of every tile, as the tiles read it.
    static QVariantList tiles(const RefundApplyController &f, RefundEvidenceModel::Roles role)
    {
        // Reads each row through the model's data(), as the QML tiles do.
        QVariantList out;
        const RefundEvidenceModel *model = f.evidenceModel();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->data(model->index(row), role);
        return out;
    }

    // The upload states are read as text such as "uploading", "uploaded" or "failed".
    QStringList states(const RefundApplyController &f) const
    {
        QStringList out;
        for (const QVariant &state : tiles(f, RefundEvidenceModel::UploadStateRole))
            out << state.toString();
        return out;
    }

    // Counts every PUT the upload server has received, held ones included.
    size_t puts() const { return uploads.requests().size(); }

    // The application's own keys of a create request (the client adds the
    // device's to every body).
    static Json application(const ServiceRequest &request)
    {
        // Keys absent from the body are left out, so a missing "attachments" can be checked by
        // comparing whole objects.
        Json out = Json::object();
        for (const char *key : {"orderId", "reason", "desc", "confirmed", "attachments"}) {
            if (request.plain && request.plain->contains(key))
                out[key] = request.plain->at(key);
        }
        return out;
    }

    QTemporaryDir folder;
    ScopedStore store{memoryStore()};
    RootReset reset;
    FakeService service;
    FakeHttpsServer uploads;
    FakeReply putReply = FakeReply::json("", 200);
    QString grantRefusal;
    int grants = 0;
    // nullopt until a test sets it, so an unset picker behaves as a cancelled dialog.
    std::optional<QList<PickedFile>> picked;
    QList<QStringList> offered;
    QList<int> asked;
    std::optional<QVariant> sheetAnswer;
    QVariant sheetCurrent;
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    QObject toastWatch;
    QStringList toasts;
    LogCapture log;
};

} // namespace

TEST_F(RefundFormTest, TheDescriptionCountsWhatTheUserSeesUpTo500)
{
    auto f = form(QVariant::fromValue(eligibility(1)));
    // Each 👍🏽 is two code points and four UTF-16 units, so the string's size is 8 while the count
    // is 2, the two marks the user sees.
    const QString thumbs = QStringLiteral("👍🏽👍🏽");
    QVariantMap shown = f->editDescription(thumbs, int(thumbs.size()), false);
    EXPECT_EQ(f->descriptionLength(), 2);
    EXPECT_EQ(shown.value(QStringLiteral("text")).toString(), thumbs);

    const QString full = QString(500, QLatin1Char('a'));
    f->editDescription(full, 500, false);
    // At 500 the extra character is refused: the shown text stays the previous 500, not a cut of
    // the new one.
    shown = f->editDescription(full + QStringLiteral("b"), 501, false);
    EXPECT_EQ(shown.value(QStringLiteral("text")).toString(), full);
    EXPECT_EQ(f->descriptionLength(), 500);
}

// After fill, each case takes away one part, and only the untouched form may submit. In the upload
// case the PUT is held, so its file stays uploading once it has reached the server.
TEST_F(RefundFormTest, SubmittingNeedsEveryPartAndEveryFileUploaded)
{
    struct Case {
        const char *name;
        std::function<void(RefundApplyController &)> undo;
        bool canSubmit;
    };
    const std::vector<Case> cases = {
        {"complete", [](RefundApplyController &) {}, true},
        {"unconfirmed", [](RefundApplyController &f) { f.toggleConfirmation(); }, false},
        {"a description of blanks and breaks",
         [](RefundApplyController &f) { f.editDescription(QStringLiteral("  \r\n \n "), 0, false); }, false},
        {"a file still uploading",
         [this](RefundApplyController &f) {
             putReply.hold = true;
             picked = QList<PickedFile>{file(QStringLiteral("a.png"))};
             runSync(f.pickEvidenceFiles());
             ASSERT_TRUE(waitUntil([this] { return puts() == 1; }));
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = form(QVariant::fromValue(eligibility(1)));
        // A fresh form lacks everything and cannot submit.
        EXPECT_FALSE(f->canSubmit());
        fill(*f);
        // An ASSERT inside the upload case's lambda returns only from that lambda.
        c.undo(*f);
        EXPECT_EQ(f->canSubmit(), c.canSubmit);
    }
    // Everything but the order is set; choosing it is what enables submitting.
    auto noOrder = form(QVariant::fromValue(eligibility(1)));
    noOrder->selectReason(RefundApplyReason::other);
    noOrder->editDescription(QStringLiteral("x"), 1, false);
    noOrder->toggleConfirmation();
    EXPECT_FALSE(noOrder->canSubmit());
    noOrder->selectOrder(0);
    EXPECT_TRUE(noOrder->canSubmit());
}

TEST_F(RefundFormTest, ARefusalIsSentOnceMoreAndAnUnknownOutcomeNever)
{
    // The id is what the detail page is opened with.
    const Json created{{"id", 31}, {"status", "reviewing"}, {"createTime", "2026-12-16T10:00:00+08:00"}};
    struct Case {
        const char *name;
        std::vector<ServiceReply> replies;
        size_t requests;
        bool detail;
    };
    // A refusal with a code is sent once more. An HTTP error leaves the outcome unknown and is
    // never resent, though the second scripted reply would have succeeded. "refused twice" expects
    // two requests with one reply scripted. A created reply without an id counts as failed.
    const std::vector<Case> cases = {
        {"created at once", {ServiceReply::ok(created)}, 1, true},
        {"refused, then created", {ServiceReply::withCode(500, "busy"), ServiceReply::ok(created)}, 2, true},
        {"refused twice", {ServiceReply::withCode(500, "busy")}, 2, false},
        // The service may have made the request: it is not made twice.
        {"an answer that is no answer", {ServiceReply::httpError(502), ServiceReply::ok(created)}, 1, false},
        {"created without an id", {ServiceReply::ok(Json{{"status", "reviewing"}})}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootReset::clean();
        toasts.clear();
        events.events.clear();
        service.clearReceived();
        service.script(RefundRequestService::kCreatePath, c.replies);
        // Two orders, with the second chosen after fill, so the body names R2.
        auto f = form(QVariant::fromValue(eligibility(2)));
        fill(*f);
        f->selectOrder(1);
        // pump lets the navigation to the detail page settle after the submit finishes.
        runSync(f->submitApplication());
        pump();
        const std::vector<ServiceRequest> sent = service.received(RefundRequestService::kCreatePath);
        EXPECT_EQ(sent.size(), c.requests);
        ASSERT_FALSE(sent.empty());
        // No evidence: no attachments key.
        EXPECT_EQ(application(sent.front()),
                  (Json{{"orderId", "R2"}, {"reason", "其他原因"}, {"desc", "没有到账"}, {"confirmed", true}}));
        // One click event per submit, however many requests it made.
        EXPECT_EQ(events.names(), QStringList{QStringLiteral("refund_apply_submit_click")});
        EXPECT_FALSE(f->submitting());
        if (c.detail) {
            EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::refundDetail});
            EXPECT_EQ(Navigator::instance().currentArguments().value<RefundDetailModel>().id, 31);
            EXPECT_TRUE(toasts.isEmpty());
        } else {
            EXPECT_TRUE(Navigator::instance().routeNames().isEmpty());
            EXPECT_EQ(toasts, QStringList{QStringLiteral("提交失败，请稍后重试")});
            // The form keeps what was entered and may be sent again.
            EXPECT_TRUE(f->canSubmit());
        }
    }
}

// Orders given as the argument are used without asking the service. A fetch happens only when
// loadOrders runs on a form built without them.
TEST_F(RefundFormTest, TheOrdersComeFromTheArgumentOrTheService)
{
    // Given: nothing is fetched.
    auto given = form(QVariant::fromValue(eligibility(2)));
    given->onInit();
    settle();
    EXPECT_EQ(given->orders().size(), 2);
    // The placeholder shows until an order is chosen.
    EXPECT_EQ(given->orderText(), QStringLiteral("请选择退款订单"));
    given->selectOrder(1);
    // The chosen order reads as name, amount with two decimals, and time, joined by the separator
    // in the escape shown.
    EXPECT_EQ(given->orderText(), QStringLiteral("月卡\uFF5C\uFFE530.00\uFF5C2026/12/01 10:00"));
    EXPECT_TRUE(service.received(RefundRequestService::kOrdersPath).empty());

    struct Case {
        const char *name;
        ServiceReply reply;
        int orders;
        QStringList toasts;
        QStringList routes;
    };
    // A pending request id with canApply false opens that request's detail, and its id is the
    // route argument. A refusal's message becomes the toast.
    const std::vector<Case> cases = {
        {"fetched",
         ServiceReply::ok(Json{{"canApply", true}, {"list", Json::array({Json{{"orderId", "R9"}}})}}),
         1,
         {},
         {}},
        {"a request under review opens it",
         ServiceReply::ok(Json{{"canApply", false}, {"pendingRequestId", 12}, {"list", Json::array()}}),
         0,
         {},
         {RouteNames::refundDetail}},
        {"a failure", ServiceReply::withCode(4010, "请先登录"), 0, {"请先登录"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootReset::clean();
        toasts.clear();
        service.script(RefundRequestService::kOrdersPath, {c.reply});
        auto f = form();
        runSync(f->loadOrders());
        pump();
        EXPECT_EQ(f->orders().size(), c.orders);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(Navigator::instance().routeNames(), c.routes);
        if (!c.routes.isEmpty()) {
            EXPECT_EQ(Navigator::instance().currentArguments().toLongLong(), 12);
        }
        // With no orders, the text says none can be applied for rather than asking for a choice.
        if (c.orders == 0) {
            EXPECT_EQ(f->orderText(), QStringLiteral("暂无可申请退款的订单"));
        }
    }
}

TEST_F(RefundFormTest, TheReasonSheetGivesTheReasonAndItsTip)
{
    auto f = form(QVariant::fromValue(eligibility(1)));
    sheetAnswer = QVariant(int(RefundApplyReason::other));
    runSync(f->showReasonSheet());
    // The first time, no reason has been chosen, so the sheet gets an invalid current value.
    EXPECT_FALSE(sheetCurrent.isValid());
    EXPECT_EQ(f->reasonText(), QStringLiteral("其他原因"));
    EXPECT_EQ(f->reasonTip(), QStringLiteral("请在具体描述中说明退款原因。"));
    // Closed without a choice: the reason stays.
    sheetAnswer.reset();
    runSync(f->showReasonSheet());
    EXPECT_EQ(sheetCurrent.toInt(), int(RefundApplyReason::other));
    EXPECT_EQ(f->reasonText(), QStringLiteral("其他原因"));

    // The sheet's own rows mark the current reason and close with a row's.
    RefundReasonSheetController sheet(RefundApplyReason::minorPayment);
    // Built with minorPayment as current, the sheet marks only the second of its six rows.
    const QVariantList rows = sheet.reasons();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("产品故障"));
    EXPECT_TRUE(rows.at(1).toMap().value(QStringLiteral("current")).toBool());
    EXPECT_FALSE(rows.at(0).toMap().value(QStringLiteral("current")).toBool());
}

TEST_F(RefundFormTest, PickedFilesAreCheckedAndEachUploadsAtOnce)
{
    auto f = form(QVariant::fromValue(eligibility(1)));
    // A file exactly at the limit is accepted; one byte more, or an empty file, is refused.
    const qint64 limit = RefundApplyController::kMaxEvidenceBytes;
    picked = QList<PickedFile>{file(QStringLiteral("exact.png"), limit), file(QStringLiteral("over.png"), limit + 1),
                               file(QStringLiteral("empty.jpg"), 0), file(QStringLiteral("clip.m4v")),
                               file(QStringLiteral("CLIP.MP4"))};
    runSync(f->pickEvidenceFiles());
    // With no evidence yet, the dialog may return up to five files.
    EXPECT_EQ(asked, QList<int>{5});
    // The dialog offers these, in this order; a chosen m4v (like 3gp, mpg and
    // mpeg) is then refused with the toast.
    EXPECT_EQ(offered.first(), QStringList({"jpg", "jpeg", "png", "gif", "webp", "bmp", "heif", "mp4", "mov", "m4v",
                                            "webm", "avi", "3gp", "mkv", "mpg", "mpeg"}));
    // A name without a "." has no extension: "png" or "mp4" alone is neither.
    for (const char *refused : {"x.m4v", "x.3gp", "x.mpg", "x.MPEG", "png", "mp4", "MOV", "clip.mp4."})
        EXPECT_FALSE(RefundApplyController::isAcceptedEvidence(QString::fromLatin1(refused), 1)) << refused;
    EXPECT_EQ(toasts, QStringList(3, QStringLiteral("请选择20MB以内的图片或视频")));
    ASSERT_EQ(f->evidenceCount(), 2);
    EXPECT_EQ(f->evidenceTitle(), QStringLiteral("上传图片/视频（2/5）"));
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded", "uploaded"}; }));
    // The video asked for a video grant.
    ASSERT_EQ(service.received(RefundRequestService::kVideoGrantPath).size(), 1u);
    EXPECT_EQ(service.received(RefundRequestService::kVideoGrantPath).front().textOf("filename"),
              QStringLiteral("CLIP.MP4"));
    // A finished upload shows 100 percent progress.
    EXPECT_EQ(tiles(*f, RefundEvidenceModel::ProgressRole).at(0).toInt(), 100);

    // Two more fit in; the dialog is asked for at most that many.
    picked = QList<PickedFile>{file(QStringLiteral("c.png")), file(QStringLiteral("d.png"))};
    runSync(f->pickEvidenceFiles());
    picked = QList<PickedFile>{file(QStringLiteral("e.png"))};
    runSync(f->pickEvidenceFiles());
    // The count asked shrinks with what is left: 5 free, then 3 after two, then 1 after four.
    EXPECT_EQ(asked, (QList<int>{5, 3, 1}));
    EXPECT_EQ(f->evidenceCount(), 5);
    asked.clear();
    runSync(f->pickEvidenceFiles());
    // At five files the picker is not called at all.
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !states(*f).contains(QStringLiteral("uploading")); }));

    // The application carries the tokens in tile order.
    fill(*f);
    ASSERT_TRUE(f->canSubmit());
    QStringList tokens;
    const Json body = f->applicationBody();
    for (const Json &token : body.at("attachments"))
        tokens << QString::fromStdString(token.get<std::string>());
    QStringList expected;
    for (const QVariant &name : tiles(*f, RefundEvidenceModel::NameRole))
        expected << name.toString();
    EXPECT_EQ(tokens.size(), 5);
    // Five distinct tokens, one per tile.
    EXPECT_EQ(QSet<QString>(tokens.begin(), tokens.end()).size(), 5);
    // The grant log shows which token each file got: their order is the tiles'.
    QStringList grantedFor;
    // grantedFor lists filenames in the order the grants were asked for, so grant N went to
    // grantedFor[N-1] and carried tok-N.
    for (const ServiceRequest &r : service.received())
        if (r.raw.path == RefundRequestService::kImageGrantPath || r.raw.path == RefundRequestService::kVideoGrantPath)
            grantedFor << r.textOf("filename");
    // Each tile's token is tok-(its file's place in the grant order plus one), so the body follows
    // tile order even if the grants came in another order.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tokens.at(i), QStringLiteral("tok-%1").arg(grantedFor.indexOf(expected.at(i)) + 1));
}

namespace {

// The desktop's file dialog, cancelled at once; keeps the titles.
struct CancelledFileDialog final : FileDialogBackend {
    QStringList titles;

    // Cancels by returning nullopt, after recording the title it was opened with.
    QCoro::Task<std::optional<QStringList>> openFiles(QString title, QStringList) override
    {
        titles << title;
        co_return std::nullopt;
    }
};

} // namespace

// Without a picker of its own the form picks through the desktop's file
// dialog, titled for what is chosen.
TEST_F(RefundFormTest, TheDesktopsFileDialogSaysWhatIsChosen)
{
    auto dialog = std::make_shared<CancelledFileDialog>();
    // Registered through the shared pointer, so the form's fallback dialog reaches this backend.
    ScopedRegistration<FileDialogBackend> dialogs{dialog};
    // No picker or reason sheet is set, which leaves the form to use the registered dialog.
    RefundApplyController::Parts parts;
    parts.refunds = RefundRequestService(HttpUtils::withBaseUrl(service.origin()));
    RefundApplyController f(std::move(parts), QVariant::fromValue(eligibility(1)));
    runSync(f.pickEvidenceFiles());
    EXPECT_EQ(dialog->titles, QStringList{QStringLiteral("选择图片或视频")});
    // A cancelled dialog adds no tile.
    EXPECT_EQ(f.evidenceModel()->rowCount(), 0);
}

TEST_F(RefundFormTest, AFailedUploadIsRetriedWithANewGrantOrRemoved)
{
    auto f = form(QVariant::fromValue(eligibility(1)));
    fill(*f);
    // A 403 from the upload endpoint fails the tile, shows the upload-failure toast and blocks
    // submitting.
    putReply = FakeReply::json("", 403);
    picked = QList<PickedFile>{file(QStringLiteral("a.png"))};
    runSync(f->pickEvidenceFiles());
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"failed"}; }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("材料上传失败，请重试")});
    EXPECT_FALSE(f->canSubmit());

    putReply = FakeReply::json("", 200);
    f->retryEvidenceFile(0);
    // A retry shows uploading at once, before any reply comes back.
    EXPECT_EQ(states(*f), QStringList{"uploading"});
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded"}; }));
    // The retry asked for a new grant, the second one, so its token is tok-2.
    EXPECT_EQ(grants, 2);
    EXPECT_EQ(f->applicationBody().at("attachments"), Json::array({"tok-2"}));
    EXPECT_TRUE(f->canSubmit());

    // A refused grant: the service's message, no upload.
    toasts.clear();
    // From here each grant is refused. The service's message is shown, and no PUT is made for the
    // file.
    grantRefusal = QStringLiteral("文件类型不支持");
    const size_t before = puts();
    picked = QList<PickedFile>{file(QStringLiteral("b.png"))};
    runSync(f->pickEvidenceFiles());
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded", "failed"}; }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("文件类型不支持")});
    EXPECT_EQ(puts(), before);
    EXPECT_FALSE(f->canSubmit());
    // Removing the failed file lets the form go again.
    f->removeEvidenceFile(1);
    EXPECT_TRUE(f->canSubmit());
}

TEST_F(RefundFormTest, RemovingAFileStopsItsUpload)
{
    auto f = form(QVariant::fromValue(eligibility(1)));
    fill(*f);
    // Held PUTs keep both uploads running until the files are removed.
    putReply.hold = true;
    picked = QList<PickedFile>{file(QStringLiteral("a.png"), 4096), file(QStringLiteral("b.png"))};
    runSync(f->pickEvidenceFiles());
    ASSERT_TRUE(waitUntil([this] { return puts() == 2; }));
    EXPECT_FALSE(f->canSubmit());
    f->removeEvidenceFile(0);
    f->removeEvidenceFile(0);
    EXPECT_EQ(f->evidenceCount(), 0);
    EXPECT_TRUE(f->canSubmit());
    // After 50 ms, the stopped uploads have shown no failure toast.
    spin(50);
    EXPECT_TRUE(toasts.isEmpty());
    // With every file removed, the body has no attachments key.
    EXPECT_FALSE(f->applicationBody().contains("attachments"));
}

TEST_F(RefundFormTest, TheProfileEntryOpensTheLatestRequestOrTheForm)
{
    vrel::async::SystemClock clock;
    // The membership services use the fake service, the test's store and a system clock. They are
    // registered as StoreRecords, which the profile controller is expected to find through the
    // registry.
    MembershipServices membership(MembershipServices::Collaborators{
        HttpUtils::withBaseUrl(service.origin()), nullptr, &*store, &clock, nullptr, {}});
    ScopedRegistration<StoreRecords> registered(&membership);
    // The latest request; its status should give the detail's approved title.
    const Json latest{{"id", 7}, {"status", "approved"}, {"reviewReply", "ok"}, {"createTime", ""}};
    struct Case {
        const char *name;
        ServiceReply page;
        ServiceReply orders;
        QStringList toasts;
        QStringList routes;
    };
    const ServiceReply canApply = ServiceReply::ok(Json{{"canApply", true}, {"list", Json::array()}});
    // The list is asked for first. A request in it opens its detail, carrying canApply from the
    // eligibility. An empty list opens the form. When the list fails, only its message is shown,
    // not the eligibility's. When the eligibility fails, its message is shown.
    const std::vector<Case> cases = {
        {"a request: its detail",
         ServiceReply::ok(Json{{"list", Json::array({latest})}, {"total", 3}}),
         canApply,
         {},
         {RouteNames::refundDetail}},
        {"none: the form",
         ServiceReply::ok(Json{{"list", Json::array()}, {"total", 0}}),
         canApply,
         {},
         {RouteNames::refundApply}},
        {"the page failed",
         ServiceReply::withCode(4010, "请先登录"),
         ServiceReply::withCode(4011, "other"),
         {"请先登录"},
         {}},
        {"the eligibility failed",
         ServiceReply::ok(Json{{"list", Json::array()}}),
         ServiceReply::withCode(4011, "稍后再试"),
         {"稍后再试"},
         {}},
    };
    ProfileController profile(ProfileController::Parts::fromRegistry(DependencyRegistry::instance()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootReset::clean();
        toasts.clear();
        events.events.clear();
        service.script(RefundRequestService::kListPath, {c.page});
        service.script(RefundRequestService::kOrdersPath, {c.orders});
        runSync(profile.applyRefund());
        pump();
        // The entry click is reported once per tap, whatever follows.
        EXPECT_EQ(events.names(), QStringList{QStringLiteral("mine_refund_entry_click")});
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(Navigator::instance().routeNames(), c.routes);
        // None of these outcomes opens a dialog.
        EXPECT_FALSE(CommonDialog::isDialogShowing());
        if (c.routes == QStringList{RouteNames::refundDetail}) {
            const RefundDetailModel detail = Navigator::instance().currentArguments().value<RefundDetailModel>();
            EXPECT_EQ(detail.id, 7);
            EXPECT_TRUE(detail.canApply);
            EXPECT_EQ(detail.title(), QStringLiteral("审核通过"));
        }
    }
    const std::vector<ServiceRequest> pages = service.received(RefundRequestService::kListPath);
    ASSERT_FALSE(pages.empty());
    // The list is asked for its first page of one item, the latest request only.
    EXPECT_EQ(pages.front().plain->value("page", Json()), Json(1));
    EXPECT_EQ(pages.front().plain->value("pageSize", Json()), Json(1));
}

// ---- The form drawn ----

namespace {

// The form's page in a 375×812 offscreen window.
class RefundFormViewTest : public RefundFormTest, protected page_views::PhoneWindow {
protected:
    void SetUp() override { RefundFormTest::SetUp(); }
    // The page is dropped in TearDown, before the fixture's members and bases are destroyed.
    void TearDown() override { page.reset(); }

    // Builds the form's QML page with the controller as its property and shows it in the phone
    // window; the result is null when building fails.
    QQuickItem *show(RefundApplyController &f)
    {
        return page_views::buildAndShow(engine, window, page,
                                        QUrl(QStringLiteral("qrc:/Vrel/pages/refund_apply/RefundApplyPage.qml")),
                                        {{QStringLiteral("controller"), QVariant::fromValue(&f)}});
    }

    void click(QQuickItem *item)
    {
        // An ASSERT in this void helper returns only from the helper, so callers pass items
        // already checked where that matters.
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(&window, Qt::LeftButton, {}, page_views::middleOf(item));
        pump();
    }

    // Every item of that object name under the window (the menu's rows live
    // in the window's popup layer, not in the page).
    QList<QQuickItem *> all(const QString &name)
    {
        QList<QQuickItem *> found;
        // A depth-first walk from the window's content item, so items outside the page, such as
        // popup rows, are found.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == name)
                found << item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window.contentItem());
        return found;
    }

    // The tiles' parts of that name, in tile order.
    QList<QQuickItem *> tileParts(const QString &name)
    {
        // Laid out first, so that the scene positions used for sorting are final.
        page_views::laidOut(&window);
        QList<QQuickItem *> found = all(name);
        // Sorted by scene x, left to right, which is the tiles' order.
        std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        return found;
    }

    std::unique_ptr<QQuickItem> page;
};

} // namespace

// The order menu opens right under its selector, as wide, as high as its
// rows within the room below the selector less 16 (80 to 311); a chosen row
// becomes the order and closes the menu.
TEST_F(RefundFormViewTest, TheOrderMenuOpensUnderItsSelectorAndClosesOnAChoice)
{
    // Any Qt warning not expected by the capture fails the test at its end.
    WarningCapture warnings;
    struct Case {
        const char *name;
        int orders;
        qreal pageHeight;
    };
    const std::vector<Case> cases = {
        {"three orders: as high as the rows", 3, 812},
        {"eight orders: at most 311", 8, 812},
        {"a short window: the room below less 16", 8, 560},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = form(QVariant::fromValue(eligibility(c.orders)));
        ASSERT_NE(show(*f), nullptr);
        // Only the page is resized; the menu's room below the selector shrinks with it.
        page->setHeight(c.pageHeight);
        pump();
        QQuickItem *selector = page_views::part(page.get(), QStringLiteral("orderSelector"));
        ASSERT_NE(selector, nullptr);
        QObject *menu = page->findChild<QObject *>(QStringLiteral("orderPopup"));
        ASSERT_NE(menu, nullptr);

        click(selector);
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        EXPECT_TRUE(f->orderPopupOpen());
        auto *box = menu->property("background").value<QQuickItem *>();
        ASSERT_NE(box, nullptr);
        const QPointF selectorBottom = selector->mapToScene(QPointF(0, selector->height()));
        const QPointF menuTop = box->mapToScene(QPointF());
        EXPECT_NEAR(menuTop.y(), selectorBottom.y(), 0.5);
        EXPECT_NEAR(menuTop.x(), selectorBottom.x(), 0.5);
        EXPECT_NEAR(box->width(), selector->width(), 0.5);
        // For three orders, wanted is 44 + 67 × 3 = 245, under 311 and the room, so that is the
        // height. For eight orders, wanted is 580, capped at 311. In the 560 window the room below
        // less 16 may be the smallest. The height never goes under 80.
        const qreal room = c.pageHeight - selectorBottom.y() - 16;
        const qreal wanted = 44 + 67 * c.orders;
        EXPECT_NEAR(box->height(), std::max<qreal>(80, std::min<qreal>({311, room, wanted})), 0.5) << room;
        // Keeps a screenshot of the open menu for each order count.
        page_views::keepShot(window, QStringLiteral("refund-order-menu-%1").arg(c.orders));

        // The second order chosen: it is the order, the menu closes.
        const QList<QQuickItem *> rows = all(QStringLiteral("orderRow"));
        ASSERT_GE(rows.size(), 2);
        // Sorted top to bottom, so sorted[1] is the second order on screen.
        std::vector<QQuickItem *> sorted(rows.begin(), rows.end());
        std::sort(sorted.begin(), sorted.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        click(sorted[1]);
        ASSERT_TRUE(waitUntil([&] { return !menu->property("opened").toBool(); }));
        EXPECT_FALSE(f->orderPopupOpen());
        ASSERT_TRUE(f->orderChosen());
        EXPECT_TRUE(f->orderList().at(1).toMap().value(QStringLiteral("chosen")).toBool());
        // Dropped so that each case builds its own page for its own form.
        page.reset();
    }
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

// A tapped picture opens full-screen; the remove button only removes, and a
// failed tile's veil only retries. The tiles have the add tile's corners.
TEST_F(RefundFormViewTest, ATappedPictureOpensFullScreenAndEachTapDoesOneThing)
{
    auto f = form(QVariant::fromValue(eligibility(1)));
    ASSERT_NE(show(*f), nullptr);
    picked = QList<PickedFile>{file(QStringLiteral("a.png")), file(QStringLiteral("b.jpg"))};
    runSync(f->pickEvidenceFiles());
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded", "uploaded"}; }));
    pump();

    // The tiles' corners are the add tile's.
    const QList<QQuickItem *> faces = tileParts(QStringLiteral("evidenceFace"));
    ASSERT_EQ(faces.size(), 2);
    QQuickItem *addTile = page_views::part(page.get(), QStringLiteral("evidenceAdd"));
    ASSERT_NE(addTile, nullptr);
    // The add tile's radius is read from its first child's first child.
    const qreal addRadius = addTile->childItems().front()->childItems().front()->property("radius").toReal();
    EXPECT_EQ(addRadius, 10);
    for (QQuickItem *face : faces) {
        EXPECT_EQ(face->property("radius").toReal(), addRadius);
        // Each tile face has its layer enabled as well as the same radius.
        EXPECT_TRUE(QQmlProperty::read(face, QStringLiteral("layer.enabled")).toBool());
    }

    // The first picture, full-screen.
    click(tileParts(QStringLiteral("evidencePreview")).at(0));
    ASSERT_TRUE(waitUntil([&] { return !openOf(OverlayEntry::Dialog).empty(); }));
    OverlayEntry *viewer = openOf(OverlayEntry::Dialog).back();
    EXPECT_EQ(viewer->body(), FeedbackMedia::pictureViewerBody());
    auto *picture = controllerOf<FeedbackPictureViewerController>(viewer);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->source(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.png"))));
    picture->close();
    ASSERT_TRUE(waitUntil([&] { return openOf(OverlayEntry::Dialog).empty(); }));

    // The remove button over the second tile's corner: removed, nothing shown.
    click(tileParts(QStringLiteral("evidenceRemove")).at(1));
    EXPECT_EQ(f->evidenceCount(), 1);
    settle();
    EXPECT_TRUE(openOf(OverlayEntry::Dialog).empty());

    // A failed picture: a tap retries it (a new grant) and shows nothing.
    putReply = FakeReply::json("", 403);
    picked = QList<PickedFile>{file(QStringLiteral("c.png"))};
    runSync(f->pickEvidenceFiles());
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded", "failed"}; }));
    pump();
    const int grantsBefore = grants;
    putReply = FakeReply::json("", 200);
    // Tapping the failed tile's preview retries it with exactly one new grant and opens no viewer.
    click(tileParts(QStringLiteral("evidencePreview")).at(1));
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded", "uploaded"}; }));
    EXPECT_EQ(grants, grantsBefore + 1);
    settle();
    EXPECT_TRUE(openOf(OverlayEntry::Dialog).empty());
    page.reset();
}

// A tile stays the same item from its pick to the end of its upload: the
// progress and the outcome change its row, not the list, so a tap while the
// files upload reaches the tile the user sees, and a video keeps its player.
TEST_F(RefundFormViewTest, TheTilesStayWhileTheirUploadsRunAndShowEachOutcome)
{
    auto f = form(QVariant::fromValue(eligibility(1)));
    ASSERT_NE(show(*f), nullptr);
    QList<QPersistentModelIndex> removed;
    int resets = 0;
    const RefundEvidenceModel *model = f->evidenceModel();
    // Row removals and model resets are recorded; either would recreate the tiles' delegates.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model,
                     [&](const QModelIndex &, int first) { removed << model->index(first); });
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model, [&] { ++resets; });

    putReply = FakeReply::json("", 200);
    picked = QList<PickedFile>{file(QStringLiteral("a.png"), 512 * 1024), file(QStringLiteral("b.png"))};
    runSync(f->pickEvidenceFiles());
    // The tile items as they are right after the pick, while the uploads run.
    const QList<QQuickItem *> picking = tileParts(QStringLiteral("evidenceFace"));
    ASSERT_EQ(picking.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded", "uploaded"}; }));
    // The same items are still there once both uploads finish: progress and outcome never replaced
    // them.
    EXPECT_EQ(tileParts(QStringLiteral("evidenceFace")), picking);

    // A failed third file shows its veil on its own tile; the others stay.
    putReply = FakeReply::json("", 403);
    picked = QList<PickedFile>{file(QStringLiteral("c.png"))};
    runSync(f->pickEvidenceFiles());
    ASSERT_TRUE(waitUntil([&] { return states(*f) == QStringList{"uploaded", "uploaded", "failed"}; }));
    const QList<QQuickItem *> faces = tileParts(QStringLiteral("evidenceFace"));
    ASSERT_EQ(faces.size(), 3);
    // Adding and failing the third file leaves the first two items unchanged.
    EXPECT_EQ(faces.mid(0, 2), picking);
    const QList<QQuickItem *> veils = tileParts(QStringLiteral("evidenceVeil"));
    ASSERT_EQ(veils.size(), 3);
    // Only the failed tile's veil is visible, and it offers the retry.
    EXPECT_EQ(QList<bool>({veils[0]->isVisible(), veils[1]->isVisible(), veils[2]->isVisible()}),
              QList<bool>({false, false, true}));
    EXPECT_EQ(page_views::shownTexts(veils[2]), QStringList{QStringLiteral("上传失败\n点击重试")});
    // No row was removed and the model was never reset throughout.
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(resets, 0);
    page.reset();
}

// The wheel over the description box moves the page while the box has
// nothing to scroll (its text fits) and once it is at its end; a long text
// scrolls in its box first.
TEST_F(RefundFormViewTest, TheWheelOverTheDescriptionMovesThePageOnceTheBoxCannotMove)
{
    struct Case {
        const char *name;
        QString text;
        bool boxMovesFirst;
    };
    // With no text, or a text that fits, the box has nothing to scroll, so the first notch moves
    // the page. The twelve-line text overflows the box, which must reach its end first.
    const std::vector<Case> cases = {
        {"no text", QString(), false},
        {"a text that fits", QStringLiteral("网络无法连接"), false},
        {"a text longer than the box", QStringLiteral("第一行\n").repeated(12) + QStringLiteral("最后一行"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = form(QVariant::fromValue(eligibility(1)));
        ASSERT_NE(show(*f), nullptr);
        QQuickItem *box = page_views::part(page.get(), QStringLiteral("descriptionBox"));
        QQuickItem *input = page_views::part(page.get(), QStringLiteral("descriptionInput"));
        QQuickItem *scroller = page_views::part(page.get(), QStringLiteral("refundApplyScroll"));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(input, nullptr);
        ASSERT_NE(scroller, nullptr);
        input->setProperty("text", c.text);
        pump();
        // Each notch is waited out until neither the box nor the page is still moving.
        const auto still = [&] { return !page_views::moving(box) && !page_views::moving(scroller); };
        const auto pageY = [&] { return scroller->property("contentY").toReal(); };
        const auto boxY = [&] { return box->property("contentY").toReal(); };

        // A notch of -120 in y is one standard wheel step, scrolling the content down.
        page_views::turnWheel(window, box, QPoint(0, -120), still);
        if (c.boxMovesFirst) {
            EXPECT_GT(boxY(), 0);
            EXPECT_EQ(pageY(), 0);
            // At most 20 more notches, stopping once the box reports its end; the page must not
            // have moved yet.
            for (int notch = 0; notch < 20 && !box->property("atYEnd").toBool(); ++notch)
                page_views::turnWheel(window, box, QPoint(0, -120), still);
            ASSERT_TRUE(box->property("atYEnd").toBool());
            EXPECT_EQ(pageY(), 0);
            // With the box at its end, this notch goes to the page.
            page_views::turnWheel(window, box, QPoint(0, -120), still);
        } else {
            EXPECT_EQ(boxY(), 0);
        }
        // In every case the page has moved by the end.
        EXPECT_GT(pageY(), 0);
        page.reset();
    }
}
