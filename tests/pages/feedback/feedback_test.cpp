// The feedback form against the fake service: the length rules of the
// description and the contact, the picker, the uploads with failures and
// their time limit, the feedback request's answers, an unreadable upload
// answer, the closing after success and the leave guard.

#include "feedback_support.h"
#include "pages/feedback/feedback_controller.h"
#include "routes/route_names.h"
#include "vrel_async/clock.h"

#include <QPointer>
#include <QSignalSpy>

using Json = nlohmann::ordered_json;

namespace {

// One emoji from beyond the Basic Multilingual Plane. A QString stores it as a surrogate pair, so
// it is one visible character but two UTF-16 units. The length tests below rely on that
// difference.
const QString kSmile = QString::fromUtf8("😀");

} // namespace

// Adds a submit helper to the feedback fixture; every test here builds its form on the fixture's
// file dialog and the fake service's endpoints.
class FeedbackFormTest : public FeedbackFixture {
protected:
    // Submits and waits until the loading layer is gone again.
    void submit(FeedbackController &form)
    {
        // runSync drives the submit coroutine to its end. The check after it means every way out
        // of a submit hides the loading overlay again: success, a refusal, a short text or a
        // failed upload.
        runSync(form.submitClick());
        EXPECT_FALSE(OverlayService::instance().isLoadingShowing());
    }
};

// canSubmit only needs some text. The five-unit minimum is checked when the form is submitted: a
// short text is refused with a toast and no request is sent.
TEST_F(FeedbackFormTest, TheDescriptionCountsUtf16UnitsAndNeedsFive)
{
    // length is the expected contentLength, canSubmit the button state before submitting, and sent
    // whether the fake service then recorded exactly one feedback request.
    struct Case {
        const char *name;
        QString text;
        int length;
        bool canSubmit;
        bool sent;
    };
    // The emoji rows show that the count is in UTF-16 units. Two emoji are two characters but four
    // units, so they are refused. Adding "a" makes five units and they are sent. Five spaces also
    // pass, because the content is not trimmed.
    const std::vector<Case> cases = {
        {"empty", QString(), 0, false, false},
        {"four", QStringLiteral("1234"), 4, true, false},
        {"five", QStringLiteral("12345"), 5, true, true},
        {"two emoji: four units", kSmile + kSmile, 4, true, false},
        {"two emoji and one: five units", kSmile + kSmile + QStringLiteral("a"), 5, true, true},
        {"five spaces, not trimmed", QStringLiteral("     "), 5, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The endpoints and the toast list live in the fixture and survive the loop. Clearing them
        // here lets each case see only its own submit.
        endpoints.clear();
        toasts.clear();
        // A fresh form for each case, so no content from an earlier case is left in it.
        FeedbackController form{formParts()};
        form.setContent(c.text);
        EXPECT_EQ(form.contentLength(), c.length);
        EXPECT_EQ(form.canSubmit(), c.canSubmit);
        submit(form);
        // This is an ASSERT so that the [0] below only runs when exactly one request was recorded.
        ASSERT_EQ(endpoints.feedbacks().size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The body carries the text exactly as set, so the five-space case sends five spaces.
            EXPECT_EQ(endpoints.feedbacks()[0]["content"], c.text.toStdString());
            EXPECT_EQ(toasts, QStringList{QStringLiteral("已提交，感谢您的反馈")});
        } else {
            EXPECT_EQ(toasts, QStringList{QStringLiteral("请输入超过5个字")});
        }
    }
}

// The description is capped at 200 visible characters, while contentLength keeps counting UTF-16
// units. The contact is capped at 11 characters.
TEST_F(FeedbackFormTest, InputsKeepTheirCharacterLimits)
{
    FeedbackController form{formParts()};
    // 200 characters as the user sees them: 200 emoji fit (400 units).
    QString full;
    // Builds 200 emoji, which is 200 characters and 400 units. The full text is accepted even
    // though its unit count is far above 200.
    for (int i = 0; i < 200; ++i)
        full += kSmile;
    form.setContent(full);
    EXPECT_EQ(form.content(), full);
    // The cap and the counter measure different things: 200 characters stay within the cap, but
    // the length shown is 400.
    EXPECT_EQ(form.contentLength(), 400);
    form.setContent(full + QStringLiteral("a"));
    EXPECT_EQ(form.content(), full); // the 201st is refused
    // A paste beyond the limit into a shorter text is cut at 200.
    form.setContent(QString());
    // 199 'x', one emoji and "yz" make 202 characters. The kept text is the first 200 characters:
    // the 199 'x' and the whole emoji (201 units). The cut keeps the surrogate pair together.
    form.setContent(QString(199, QLatin1Char('x')) + kSmile + QStringLiteral("yz"));
    EXPECT_EQ(form.content(), QString(199, QLatin1Char('x')) + kSmile);

    // Counts contactChanged emissions, to show that a refused input still signals.
    QSignalSpy contact(&form, &FeedbackController::contactChanged);
    form.setContact(QStringLiteral("13800138000"));
    EXPECT_EQ(form.contact(), QStringLiteral("13800138000"));
    form.setContact(QStringLiteral("138001380001"));
    EXPECT_EQ(form.contact(), QStringLiteral("13800138000")); // the 12th is refused
    // The two emissions come from the accepted eleven digits and from the refused twelve-digit
    // input.
    EXPECT_EQ(contact.size(), 2);                             // and the input is told to show the kept text
    form.setContact(QString());
    form.setContact(QStringLiteral("abc@example.org"));
    // A 15-character address pasted into an empty field is cut to its first 11 characters. The cut
    // does not look at the '@' or the dot.
    EXPECT_EQ(form.contact(), QStringLiteral("abc@example"));
}

// A contact that is empty leaves the "concat" key out of the body. Any other contact, even one
// made only of spaces, is sent unchanged.
TEST_F(FeedbackFormTest, TheContactIsSentAsTypedOnlyWhenGiven)
{
    struct Case {
        const char *name;
        QString contact;
        // The expected value of the body's "concat" key; nullopt means the key must be absent.
        std::optional<std::string> concat;
    };
    const std::vector<Case> cases = {
        {"empty: no key", QString(), std::nullopt},
        {"spaces kept", QStringLiteral("   "), std::string("   ")},
        {"a phone number", QStringLiteral(" 138 0013 8"), std::string(" 138 0013 8")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        endpoints.clear();
        FeedbackController form{formParts()};
        // Leading and trailing spaces in the description show that it is sent untrimmed as well.
        form.setContent(QStringLiteral(" 连不上线路 "));
        form.setContact(c.contact);
        submit(form);
        ASSERT_EQ(endpoints.feedbacks().size(), 1u);
        const Json &body = endpoints.feedbacks()[0];
        EXPECT_EQ(body["content"], " 连不上线路 ");
        // Whether the key is present must match the case: it is left out only for the empty
        // contact.
        EXPECT_EQ(body.contains("concat"), c.concat.has_value());
        if (c.concat) {
            EXPECT_EQ(body["concat"], *c.concat);
        }
        // Nothing was picked, so the body has no "files" key at all rather than an empty array.
        EXPECT_FALSE(body.contains("files"));
    }
}

// Each pick replaces the whole attachment list. A pick of more than five is refused as a whole
// with a toast. A cancelled dialog leaves the list as it was.
TEST_F(FeedbackFormTest, APickReplacesTheAttachmentsWithinFive)
{
    FeedbackController form{formParts()};
    QStringList three;
    // Every file gets real PNG content whatever its extension, so "c.mp4" is a picture named like
    // a video.
    for (const char *name : {"a.png", "b.jpg", "c.mp4"})
        three << picture(QString::fromLatin1(name));
    dialog->answer = three;
    runSync(form.handlePicker());
    ASSERT_EQ(form.fileCount(), 3);
    // One open so far, and the dialog recorded the title the form passed.
    EXPECT_EQ(dialog->titles, QStringList{QStringLiteral("选择图片或视频")});
    // filters.last() checks the name filter passed with the most recent open.
    EXPECT_EQ(dialog->filters.last(),
              QStringList{QStringLiteral("图片/视频 (*.jpg *.jpeg *.png *.gif *.mp4 *.mov *.avi *.mkv)")});

    // A second pick replaces the first.
    dialog->answer = QStringList{picture(QStringLiteral("d.gif")), file(QStringLiteral("e.mkv"))};
    // The second answer holds a real GIF-named picture and a non-picture file named .mkv; both are
    // taken by name.
    runSync(form.handlePicker());
    ASSERT_EQ(form.fileCount(), 2);
    // pickedFiles keeps the dialog's order and holds bare file names, without the folder.
    EXPECT_EQ(form.pickedFiles()[0].name, QStringLiteral("d.gif"));
    EXPECT_EQ(form.pickedFiles()[1].name, QStringLiteral("e.mkv"));
    // Two of five, so the add tile stays.
    EXPECT_TRUE(form.canAddFile());

    // Six at once: the toast, and nothing changes; a cancel changes nothing.
    QStringList six;
    // Six files f0.png to f5.png; the first five are reused for the five-file pick below.
    for (int i = 0; i < 6; ++i)
        six << picture(QStringLiteral("f%1.png").arg(i));
    dialog->answer = six;
    // Six are refused as a whole, not cut down to five, and the earlier two stay.
    runSync(form.handlePicker());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("最多上传5张图片/视频")});
    EXPECT_EQ(form.fileCount(), 2);
    // nullopt makes the scripted dialog answer as if the user had cancelled.
    dialog->answer = std::nullopt;
    runSync(form.handlePicker());
    EXPECT_EQ(form.fileCount(), 2);

    // Five: no add tile; deleting one brings it back.
    dialog->answer = six.mid(0, 5);
    // Exactly five is allowed and fills every slot.
    runSync(form.handlePicker());
    EXPECT_EQ(form.fileCount(), 5);
    EXPECT_FALSE(form.canAddFile());
    // Removing index 0 drops f0.png; the rest move down, so f1.png is now first and a slot is free
    // again.
    form.removeFile(0);
    EXPECT_EQ(form.fileCount(), 4);
    EXPECT_EQ(form.pickedFiles()[0].name, QStringLiteral("f1.png"));
    EXPECT_TRUE(form.canAddFile());
}

// Each picked file is uploaded in turn. A failed upload is reported as a "feedback_fail" event
// with the server's code and description and is left out of "files", but the feedback itself is
// still sent.
TEST_F(FeedbackFormTest, AFailedUploadIsReportedAndLeftOut)
{
    struct Case {
        const char *name;
        // An empty list leaves every upload to the fake's default successful answer, as the "all
        // uploaded" case shows.
        std::vector<ServiceReply> uploads; // queued answers, in order
        std::vector<int> kept;             // which attachments the feedback names
        // The params of every feedback_fail event, in the order the uploads ran.
        QList<Json> failures;
    };
    const std::vector<Case> cases = {
        {"all uploaded", {}, {0, 1}, {}},
        {"the first fails",
         {ServiceReply::withCode(5001, QStringLiteral("文件过大"))},
         {1},
         {Json{{"error_code", 5001}, {"error_description", "文件过大"}}}},
        {"both fail",
         {ServiceReply::withCode(5001, QStringLiteral("文件过大")),
          ServiceReply::withCode(4010, QStringLiteral("不支持的文件"))},
         {},
         {Json{{"error_code", 5001}, {"error_description", "文件过大"}},
          Json{{"error_code", 4010}, {"error_description", "不支持的文件"}}}},
    };
    // Both files are made once and reused by every case. The second one's 3000 bytes are checked
    // as the uploaded size.
    const QString first = picture(QStringLiteral("first.png"));
    const QString second = file(QStringLiteral("second.mp4"), QByteArray(3000, 'v'));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        endpoints.clear();
        // Clears the event log so failures() sees only this case's events.
        events.events.clear();
        FeedbackController form{formParts()};
        dialog->answer = QStringList{first, second};
        runSync(form.handlePicker());
        // Queued after the pick and before the submit, so the first uploads take these answers in
        // order. Uploads beyond the queue get the default success.
        endpoints.queue(FakeFeedback::kUploadPath, c.uploads);
        form.setContent(QStringLiteral("截图在附件里"));
        submit(form);

        // Both files went up, one after the other, as multipart "file" parts.
        ASSERT_EQ(endpoints.uploads().size(), 2u);
        EXPECT_EQ(endpoints.uploads()[0].fileName, QStringLiteral("first.png"));
        // The first file's content type is image/png.
        EXPECT_EQ(endpoints.uploads()[0].contentType, "image/png");
        EXPECT_EQ(endpoints.uploads()[1].fileName, QStringLiteral("second.mp4"));
        EXPECT_EQ(endpoints.uploads()[1].size, 3000);
        ASSERT_EQ(endpoints.feedbacks().size(), 1u);
        const Json &body = endpoints.feedbacks()[0];
        // When every upload fails, the body has no "files" key at all rather than an empty array.
        if (c.kept.empty()) {
            EXPECT_FALSE(body.contains("files"));
        } else {
            // Builds the expected URLs from the fake's own record of each kept upload. For "the
            // first fails", kept is {1}, so files must be exactly [the second upload's fileUrl].
            Json expected = Json::array();
            for (int index : c.kept)
                expected.push_back(endpoints.uploads()[index].fileUrl.toStdString());
            EXPECT_EQ(body["files"], expected);
        }
        // One failure per failed file, in upload order; none for "all uploaded".
        EXPECT_EQ(failures(), c.failures);
    }
}

TEST_F(FeedbackFormTest, AnUploadWithoutAnAnswerEndsAtItsTimeLimit)
{
    // With the manual clock installed, the form's timers only move when clock.advance is called,
    // so the upload's silence limit can be reached without waiting in real time.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scoped(clock);
    FeedbackController form{formParts()};
    dialog->answer = QStringList{picture(QStringLiteral("slow.png")), picture(QStringLiteral("quick.png"))};
    runSync(form.handlePicker());
    // hold makes the fake accept the first upload and never answer it. Only one reply is queued,
    // so the second upload gets the default success.
    ServiceReply held = ServiceReply::ok(Json{{"fileUrl", "never"}});
    held.hold = true;
    endpoints.queue(FakeFeedback::kUploadPath, {held});
    form.setContent(QStringLiteral("上传一直很慢"));
    // Pending keeps the submit running in the background, so the test can move the clock while it
    // waits.
    Pending<void> submitting(form.submitClick());
    // Waits until the held request has arrived before moving the clock, so the limit is counted
    // from a request that is really in flight.
    ASSERT_TRUE(waitUntil([&] { return endpoints.uploadRequests() == 1; }));
    // The answer never comes: after the upload's silence limit the next file
    // goes (in real time again, so that its own limits do not run out).
    ASSERT_TRUE(waitUntil([&] {
        // Each poll moves the clock one second until the timed-out upload is reported. The limit's
        // exact length is not asserted.
        clock.advance(std::chrono::milliseconds(1000));
        return !failures().isEmpty();
    }));
    // After the timeout, the second upload and the feedback request complete in real time.
    ASSERT_TRUE(waitUntil([&] { return submitting.done(); }));
    ASSERT_EQ(endpoints.uploadRequests(), 2);
    ASSERT_EQ(endpoints.feedbacks().size(), 1u);
    // Only the second upload's URL is sent; the timed-out file is left out like any failed upload.
    EXPECT_EQ(endpoints.feedbacks()[0]["files"], Json::array({endpoints.uploads()[1].fileUrl.toStdString()}));
    ASSERT_EQ(failures().size(), 1);
    EXPECT_LT(failures()[0]["error_code"].get<qint64>(), 0); // a client-side code
}

TEST_F(FeedbackFormTest, ARefusedFeedbackKeepsTheFormAndSuccessClosesItTwoSecondsLater)
{
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scoped(clock);
    // The form over another page (an empty message detail), so that leaving
    // shows where it went.
    jump2Page(RouteNames::messageDetail);
    // Opens the feedback page on top of a message detail page, so the navigator holds two entries
    // and a later close can be seen as going back to one.
    jump2Page(RouteNames::helpAndFeedback);
    pump();
    ASSERT_EQ(Navigator::instance().entries().size(), 2u);
    // The page's controller is looked up in the registry. The QPointer turns null once the
    // controller is deleted with its page, which the last check uses.
    QPointer<FeedbackController> form = DependencyRegistry::instance().find<FeedbackController>();
    ASSERT_NE(form, nullptr);
    dialog->answer = QStringList{picture(QStringLiteral("shot.png"))};
    runSync(form->handlePicker());
    form->setContent(QStringLiteral("加速后网页打不开"));
    form->setContact(QStringLiteral("13800138000"));

    // Only the feedback request is refused; the upload before it gets the default success.
    endpoints.queue(FakeFeedback::kFeedbackPath, {ServiceReply::withCode(5002, QStringLiteral("服务繁忙"))});
    submit(*form);
    // The toast shows the server's own message for the refusal.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("服务繁忙")});
    EXPECT_EQ(failures(), (QList<Json>{Json{{"error_code", 5002}, {"error_description", "服务繁忙"}}}));
    EXPECT_EQ(form->content(), QStringLiteral("加速后网页打不开"));
    EXPECT_EQ(form->contact(), QStringLiteral("13800138000"));
    EXPECT_EQ(form->fileCount(), 1);
    // Five seconds after a refusal the page is still open, so the timed close only starts after a
    // success.
    clock.advance(std::chrono::seconds(5));
    pump();
    EXPECT_EQ(Navigator::instance().entries().size(), 2u);

    // Again: accepted; the page stays 2 s, then goes.
    toasts.clear();
    // The second submit uploads the attachment again instead of reusing the first upload, so the
    // fake records two uploads.
    submit(*form);
    EXPECT_EQ(endpoints.feedbacks().size(), 2u);
    EXPECT_EQ(endpoints.uploads().size(), 2u); // the file went up again
    EXPECT_EQ(toasts, QStringList{QStringLiteral("已提交，感谢您的反馈")});
    // At 1999 ms the page is still there; the next millisecond reaches 2000 ms and pops it.
    clock.advance(std::chrono::milliseconds(1999));
    pump();
    EXPECT_EQ(Navigator::instance().entries().size(), 2u);
    clock.advance(std::chrono::milliseconds(1));
    pump();
    EXPECT_EQ(Navigator::instance().entries().size(), 1u);
    // The page's removal deleted the controller, as the null QPointer shows.
    EXPECT_TRUE(form.isNull()); // closed and removed with its page
}

// Within the 2 s after a success there is nothing unsaved to warn about:
// going back leaves at once, and the timed return then takes nothing more.
TEST_F(FeedbackFormTest, AfterASuccessGoingBackAsksNothing)
{
    // The manual clock keeps the two-second timed close from firing until the test moves it.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scoped(clock);
    jump2Page(RouteNames::messageDetail);
    jump2Page(RouteNames::helpAndFeedback);
    pump();
    QPointer<FeedbackController> form = DependencyRegistry::instance().find<FeedbackController>();
    ASSERT_NE(form, nullptr);
    form->setContent(QStringLiteral("加速后网页打不开"));
    submit(*form);
    ASSERT_EQ(toasts, QStringList{QStringLiteral("已提交，感谢您的反馈")});

    // 500 ms after the success, well inside the two seconds before the timed close.
    clock.advance(std::chrono::milliseconds(500));
    pump();
    // mayLeave answers true without showing a confirmation card, even though the description is
    // still filled in. After a success there is nothing unsaved.
    Pending<bool> leaving(form->mayLeave());
    // settle lets the coroutine finish and would let any card open before the checks.
    settle();
    ASSERT_TRUE(leaving.done());
    EXPECT_TRUE(leaving.value());
    EXPECT_EQ(syncCard(), nullptr);
    // Going back pops the feedback page at once.
    navBack();
    pump();
    EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::messageDetail});

    // The rest of the two seconds passes. The timed close then finds its page gone and does not
    // pop the message detail underneath.
    clock.advance(std::chrono::seconds(2));
    settle();
    EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::messageDetail});
    EXPECT_EQ(syncCard(), nullptr);
}

// An upload answer without "fileUrl" is handled differently from an upload that fails with an
// error code. The whole submit stops with a generic toast, no feedback is sent, and the content
// and attachment stay for another try.
TEST_F(FeedbackFormTest, AnUnreadableUploadAnswerIsShownAndKeepsTheForm)
{
    FeedbackController form{formParts()};
    dialog->answer = QStringList{picture(QStringLiteral("a.png"))};
    runSync(form.handlePicker());
    // The answer says "url" instead of "fileUrl", so no address can be read from it.
    endpoints.queue(FakeFeedback::kUploadPath, {ServiceReply::ok(Json{{"url", "elsewhere"}})});
    form.setContent(QStringLiteral("上传后没有地址"));
    submit(form);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("操作失败，请重试")});
    EXPECT_TRUE(endpoints.feedbacks().empty());
    EXPECT_EQ(form.content(), QStringLiteral("上传后没有地址"));
    EXPECT_EQ(form.fileCount(), 1);

    // The form can be sent again.
    submit(form);
    // The queue is used up, so the default upload answer succeeds and the feedback goes out.
    EXPECT_EQ(endpoints.feedbacks().size(), 1u);
}

TEST_F(FeedbackFormTest, LeavingWithADescriptionAsksFirst)
{
    FeedbackController form{formParts()};
    // With an empty description, mayLeave answers true at once and no card is shown.
    EXPECT_TRUE(runSync(form.mayLeave())); // nothing typed: no question
    EXPECT_EQ(syncCard(), nullptr);

    form.setContent(QStringLiteral("写了一半"));
    // The same form runs twice, with cancel and then confirm. Cancelling keeps the description, so
    // the second run asks again.
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirm" : "cancel");
        Pending<bool> leaving(form.mayLeave());
        // The card opens asynchronously after mayLeave starts, so the test polls for it.
        ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
        DialogSyncBaseController *card = syncCard();
        EXPECT_EQ(card->title(), QStringLiteral("意见反馈未提交，现在离开将不做保存"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("确认离开"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
        if (confirm)
            card->confirm();
        else
            card->cancel();
        ASSERT_TRUE(waitUntil([&] { return leaving.done(); }));
        // mayLeave resolves to the button pressed: false for cancel, true for confirm.
        EXPECT_EQ(leaving.value(), confirm);
        // Lets the closed card go away before the next run looks for a new one.
        pump();
    }
}
