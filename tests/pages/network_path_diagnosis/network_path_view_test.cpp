// How the network path diagnosis is shown: the presenter's pictures, colours
// and labels for every stage state and quality, the figures and the advice's
// green words; and the page drawn offscreen before, during and after a run.

#include "network_path_support.h"
#include "page_views.h"
#include "pages/network_path_diagnosis/network_path_diagnosis_controller.h"
#include "pages/network_path_diagnosis/network_path_presenter.h"
#include "support/seam_fakes.h"
#include "utils/agreement_key.h"
#include "utils/sp_utils.h"
#include "utils/utils_support.h"
#include "vrel_async/completion.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

using namespace path_replies;
using P = NetworkPathPresenter;
using Q = NetworkPathQuality;
using S = NetworkPathStageStatus;

// Checks the presenter's static mappings. Each quality has a label, a colour and a suffix, and
// every finished picture name is its base name plus that suffix. For example, elevated has suffix
// "m", so nodePicture("g", complete, elevated) gives "ic_net_g_endm" and segmentMarker gives
// "ic_net_resm".
TEST(NetworkPathPresenter, QualitiesStagesAndPictures)
{
    // One row per quality: the expected label, the colour constant and the suffix. Normal's suffix
    // is empty, so its finished pictures use the bare names.
    struct Quality {
        Q quality;
        const char *label;
        QString color;
        const char *suffix;
    };
    // High, unreachable and incomplete share red and the "e" suffix, so these three qualities draw
    // the same pictures and differ only in their label text.
    for (const Quality &q : std::initializer_list<Quality>{{Q::normal, "连接正常", P::kGreen, ""},
                                                           {Q::elevated, "延迟较高", P::kAmber, "m"},
                                                           {Q::high, "延迟过高", P::kRed, "e"},
                                                           {Q::unreachable, "连接异常", P::kRed, "e"},
                                                           {Q::incomplete, "检测未完成", P::kRed, "e"}}) {
        SCOPED_TRACE(q.label);
        EXPECT_EQ(P::label(q.quality), QString::fromUtf8(q.label));
        EXPECT_EQ(P::color(q.quality), q.color);
        // The suffix is converted once, so the node pictures, segment markers and card icons below
        // are all built from the same string.
        const QString suffix = QString::fromLatin1(q.suffix);
        EXPECT_EQ(P::suffix(q.quality), suffix);
        // Finished stages show their rating whatever way they finished.
        for (S finished : {S::complete, S::partial, S::failed}) {
            for (const char *letter : {"c", "g", "l"})
                EXPECT_EQ(P::nodePicture(QString::fromLatin1(letter), finished, q.quality, false),
                          QStringLiteral("ic_net_") + QString::fromLatin1(letter) + QStringLiteral("_end") + suffix);
            EXPECT_EQ(P::segmentMarker(finished, q.quality), QStringLiteral("ic_net_res") + suffix);
            EXPECT_EQ(P::segmentColor(finished, q.quality), q.color);
            EXPECT_EQ(P::segmentLabel(finished, q.quality), QString::fromUtf8(q.label));
        }
        EXPECT_EQ(P::cardIcon(QStringLiteral("c"), q.quality), QStringLiteral("ic_net_res_c") + suffix);
        EXPECT_EQ(P::cardIcon(QStringLiteral("l"), q.quality), QStringLiteral("ic_net_res_l") + suffix);
    }

    // Stages not finished: their start pictures whatever the quality says.
    struct Start {
        S status;
        bool nodeDetecting;
        const char *c, *g, *l, *marker, *label;
        QString color;
    };
    // Every row passes Q::high, which has its own red "e" pictures, so any "e" result here would
    // show that quality leaked into an unfinished stage. Waiting gets marker "ic_net_start_on",
    // grey and no label; detecting gets "ic_net_start_off", blue and "检测中".
    for (const Start &s : std::initializer_list<Start>{{S::waiting, false, "ic_net_c_start", "ic_net_g_start_off",
                                                        "ic_net_l_start_off", "ic_net_start_on", "", P::kGrey},
                                                       {S::detecting, false, "ic_net_c_start", "ic_net_g_start_off",
                                                        "ic_net_l_start_off", "ic_net_start_off", "检测中", P::kBlue},
                                                       // "线路" shows "on" only while the node stage runs.
                                                       {S::detecting, true, "ic_net_c_start", "ic_net_g_start_off",
                                                        "ic_net_l_start_on", "ic_net_start_off", "检测中", P::kBlue}}) {
        SCOPED_TRACE(s.l);
        EXPECT_EQ(P::nodePicture(QStringLiteral("c"), s.status, Q::high, s.nodeDetecting), QString::fromLatin1(s.c));
        EXPECT_EQ(P::nodePicture(QStringLiteral("g"), s.status, Q::high, s.nodeDetecting), QString::fromLatin1(s.g));
        EXPECT_EQ(P::nodePicture(QStringLiteral("l"), s.status, Q::high, s.nodeDetecting), QString::fromLatin1(s.l));
        EXPECT_EQ(P::segmentMarker(s.status, Q::high), QString::fromLatin1(s.marker));
        EXPECT_EQ(P::segmentLabel(s.status, Q::high), QString::fromUtf8(s.label));
        EXPECT_EQ(P::segmentColor(s.status, Q::high), s.color);
    }

    // The node stage running: the baseline's points show their rating, the
    // line's point its "on" start picture.
    const QVariantList parts = P::diagram(S::complete, Q::normal, S::detecting, Q::incomplete);
    ASSERT_EQ(parts.size(), 5);
    QStringList pictures;
    for (const QVariant &part : parts) {
        const QVariantMap map = part.toMap();
        // Nodes carry their image under "picture" and segments under "marker", so choosing by kind
        // yields one name per part in drawing order.
        pictures << (map.value(QStringLiteral("kind")) == QStringLiteral("node") ? map.value(QStringLiteral("picture"))
                                                                                 : map.value(QStringLiteral("marker")))
                        .toString();
    }
    EXPECT_EQ(pictures,
              (QStringList{"ic_net_c_end", "ic_net_res", "ic_net_g_end", "ic_net_start_off", "ic_net_l_start_on"}));
    // parts[3] is the second segment, the one for the running node stage. It must carry the
    // running label and the detecting flag.
    EXPECT_EQ(parts[3].toMap().value(QStringLiteral("label")), QStringLiteral("检测中"));
    EXPECT_TRUE(parts[3].toMap().value(QStringLiteral("detecting")).toBool());

    // The title icon is the bare result picture on success and the "e" variant otherwise.
    EXPECT_EQ(P::titleIcon(true), QStringLiteral("ic_net_res"));
    EXPECT_EQ(P::titleIcon(false), QStringLiteral("ic_net_rese"));
    // figure keeps one decimal, so 12.04 becomes "12.0". A missing value shows "--", as the node
    // figures do after a timeout.
    EXPECT_EQ(P::figure(25.0), QStringLiteral("25.0"));
    EXPECT_EQ(P::figure(0.0), QStringLiteral("0.0"));
    EXPECT_EQ(P::figure(12.04), QStringLiteral("12.0"));
    EXPECT_EQ(P::figure(std::nullopt), QStringLiteral("--"));
}

// Collects every picture name the presenter can produce for the page and requires each one to
// exist as a ".webp" resource. The count is fixed, so a rule that starts producing a new name
// fails here too.
TEST(NetworkPathPresenter, EveryPictureItNamesIsBuiltIn)
{
    // The page names its pictures by these rules; each must be one of ours.
    QSet<QString> names{QStringLiteral("ic_net_start_btn"), QStringLiteral("ic_net_res_hint"), P::titleIcon(true),
                        P::titleIcon(false)};
    for (S status : {S::waiting, S::detecting, S::complete, S::partial, S::failed}) {
        for (Q quality : {Q::normal, Q::elevated, Q::high, Q::unreachable, Q::incomplete}) {
            // Passing the same status and quality to both stages reaches every status and quality
            // combination on both segments and all three points.
            for (const QVariant &part : P::diagram(status, quality, status, quality)) {
                const QVariantMap map = part.toMap();
                const bool node = map.value(QStringLiteral("kind")) == QStringLiteral("node");
                names << map.value(node ? QStringLiteral("picture") : QStringLiteral("marker")).toString();
            }
            // Adds the "l" point's running picture for every status and quality pair, together
            // with both card icons for each quality.
            names << P::nodePicture(QStringLiteral("l"), status, quality, true);
            names << P::cardIcon(QStringLiteral("c"), quality) << P::cardIcon(QStringLiteral("l"), quality);
        }
    }
    // The rules checked above account for 26 names: 2 fixed names, 3 result pictures (bare, "m",
    // "e") shared by the markers and title icons, 9 finished node pictures, 6 start pictures and 6
    // card icons.
    EXPECT_EQ(names.size(), 26);
    for (const QString &name : names)
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/assets/images/") + name + QStringLiteral(".webp")))
            << name.toStdString();
}

TEST(NetworkPathPresenter, TheAdvicesGreenWords)
{
    // Renders the highlighted runs in brackets, so one list comparison shows both the text split
    // and which words are green.
    const auto runs = [](const QString &text) {
        QStringList out;
        for (const QVariant &run : P::adviceRuns(text)) {
            const QVariantMap map = run.toMap();
            out << (map.value(QStringLiteral("highlight")).toBool() ? QStringLiteral("[%1]") : QStringLiteral("%1"))
                       .arg(map.value(QStringLiteral("text")).toString());
        }
        return out;
    };
    EXPECT_EQ(runs(NetworkPathDiagnosisController::adviceText(NetworkPathAdvice::routeIssue)),
              (QStringList{"尝试重新连接Wi-Fi/重启移动网络、", "[切换线路]", "后重新测试"}));
    EXPECT_EQ(runs(NetworkPathDiagnosisController::adviceText(NetworkPathAdvice::networkNormal)),
              QStringList{"网络检测正常，可以正常使用"});
    // Each occurrence of "切换线路" becomes its own highlighted run, and the text between them stays
    // as a plain run. Empty text gives no runs at all, not one empty run.
    EXPECT_EQ(runs(QStringLiteral("切换线路或切换线路")), (QStringList{"[切换线路]", "或", "[切换线路]"}));
    EXPECT_TRUE(runs(QString()).isEmpty());
}

namespace {

// The page in a 375×812 window over a controller answered by the test.
class PathPageTest : public ::testing::Test, protected page_views::RoutePageWindow {
protected:
    // The third lambda returns the fixture's member line at the moment it is called, so a test can
    // change line later and the controller sees the change once it emits changed(). The probe is
    // routed through probe(), so every stage waits until the test replies.
    void SetUp() override
    {
        runSync(SPUtils::setBool(kAgreementKey, true));
        controller = std::make_unique<NetworkPathDiagnosisController>(NetworkPathDiagnosisController::Parts{
            NetworkPathDiagnosisController::Surroundings{
                [] { return false; }, [] { return QString(); }, [this] { return line; }, [] { return false; },
                [] { return QStringLiteral("1.1.1.1"); }, [] { return QStringLiteral("223.5.5.5"); }},
            NetworkPathStageProbe(
                [this](QString target, NetworkPathProbe::Progress, QString id) { return probe(target, id); })});
        QQmlComponent component(
            &engine, QUrl(QStringLiteral("qrc:/Vrel/pages/network_path_diagnosis/NetworkPathDiagnosisPage.qml")));
        // The controller is passed as an initial property, so the page's bindings have it from
        // creation. showInWindow must succeed, or the test stops here.
        page.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}})));
        ASSERT_TRUE(page_views::showInWindow(window, page.get(), component));
    }
    // Drops the page first, while the controller and window still exist.
    void TearDown() override { page.reset(); }

    // Records the target and request id, then installs a new completion for this probe. It waits
    // on a local copy of the pointer, so this probe keeps waiting on its own completion after the
    // next probe replaces answer.
    QCoro::Task<std::optional<QVariantMap>> probe(QString target, QString id)
    {
        targets << target;
        ids << id;
        answer = vrel::async::Completion<std::optional<QVariantMap>>::create();
        auto waiting = answer;
        co_return co_await waiting->wait();
    }

    // Completes the most recent probe with a single-target reply that echoes its id and target. It
    // then pumps, so the controller can move on and may start the next stage's probe, which
    // replaces answer.
    void reply(const QVariantList &samples, const char *status = "completed")
    {
        answer->complete(path_replies::reply(ids.last(), targets.last(), samples, status));
        pump();
    }

    QQuickItem *named(const char *name) const { return page_views::part(page.get(), QString::fromLatin1(name)); }

    QStringList texts() const { return page_views::shownTexts(page.get()); }

    // The shown text of each segment's label ("" when hidden).
    QStringList segmentLabels(const char *diagram) const
    {
        QStringList out;
        collect(named(diagram), QStringLiteral("segmentLabel"), out);
        return out;
    }
    static void collect(QQuickItem *item, const QString &name, QStringList &out)
    {
        // A missing diagram yields an empty list.
        if (item == nullptr)
            return;
        if (item->objectName() == name)
            out << (page_views::shown(item) ? item->property("text").toString() : QString());
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
    }
    // Reduces each matching item's source URL to its file name up to the first dot, so
    // ".../ic_net_c_start.webp" becomes "ic_net_c_start". A missing diagram gives an empty list.
    QStringList sources(const char *diagram, const char *name) const
    {
        QStringList out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String(name))
                out << item->property("source").toUrl().fileName().section(QLatin1Char('.'), 0, 0);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        if (QQuickItem *root = named(diagram))
            walk(root);
        return out;
    }

    void keepShot(const QString &name) { page_views::keepShot(window, name); }

    // These members are declared before the controller, so they are destroyed after it and stay
    // registered for the whole life of every test.
    ScopedStore store{memoryStore()};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    // The route the surroundings hand to the controller. It has an address, so runs are allowed
    // until a test clears ip.
    RouteInfo line{.name = QStringLiteral("日本东京"),
                   .ip = QStringLiteral("203.0.113.7"),
                   .vpnRegionEndId = 12,
                   .vpnRegionEnd = QStringLiteral("日本")};
    std::unique_ptr<NetworkPathDiagnosisController> controller;
    std::unique_ptr<QQuickItem> page;
    // The completion of the probe now waiting; each new probe replaces it.
    std::shared_ptr<vrel::async::Completion<std::optional<QVariantMap>>> answer;
    QStringList targets;
    QStringList ids;
};

} // namespace

// Drives one whole run through the page: a tap starts it, two replies finish it, and then losing
// the route's address blocks the retry.
TEST_F(PathPageTest, BeforeDuringAndAfterARun)
{
    // First opening: the ring and its hint, no diagram, no result.
    EXPECT_TRUE(texts().contains(QStringLiteral("开始检测")));
    EXPECT_TRUE(texts().contains(QStringLiteral("检测约10秒")));
    EXPECT_FALSE(page_views::shown(named("runningDiagram")));
    EXPECT_FALSE(page_views::shown(named("resultView")));
    keepShot(QStringLiteral("pathdiag-view-start"));

    // A tap on the ring's centre starts the run.
    QQuickItem *start = named("startButton");
    // The centre is mapped to scene coordinates because the click is sent to the window, not to
    // the item.
    const QPointF centre = start->mapToScene(QPointF(start->width() / 2, start->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    pump();
    // The tap must have started exactly one probe, the baseline's.
    ASSERT_EQ(ids.size(), 1);
    EXPECT_TRUE(texts().contains(QStringLiteral("检测中...")));
    EXPECT_TRUE(texts().contains(QStringLiteral("请等待")));
    EXPECT_TRUE(page_views::shown(named("runningDiagram")));
    // The first segment is running and the second is still waiting, so its label is hidden and
    // recorded as "".
    EXPECT_EQ(segmentLabels("runningDiagram"), (QStringList{"检测中", ""}));
    EXPECT_EQ(sources("runningDiagram", "nodePicture"),
              (QStringList{"ic_net_c_start", "ic_net_g_start_off", "ic_net_l_start_off"}));
    // A tap during the run does nothing.
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    pump();
    EXPECT_EQ(ids.size(), 1);

    // The node stage: the baseline's stretch rated, "线路" on.
    reply(uniform(30));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(segmentLabels("runningDiagram"), (QStringList{"连接正常", "检测中"}));
    EXPECT_EQ(sources("runningDiagram", "nodePicture"),
              (QStringList{"ic_net_c_end", "ic_net_g_end", "ic_net_l_start_on"}));
    keepShot(QStringLiteral("pathdiag-view-node-stage"));

    // 150 ms to "日本" is elevated: the verdict in green, the line amber.
    reply(uniform(150));
    EXPECT_FALSE(page_views::shown(named("detectionView")));
    ASSERT_TRUE(page_views::shown(named("resultView")));
    EXPECT_EQ(named("resultTitle")->property("text"), QStringLiteral("检测完成"));
    EXPECT_EQ(named("resultTitle")->property("color").value<QColor>(), QColor(0x30, 0xD8, 0x76));
    EXPECT_EQ(segmentLabels("resultDiagram"), (QStringList{"连接正常", "延迟较高"}));
    const QString advice = named("adviceText")->property("text").toString();
    EXPECT_TRUE(advice.contains(QStringLiteral("<span style=\"color:#30D876; font-weight:500\">切换线路</span>")))
        << advice.toStdString();
    QStringList figures;
    // Walks the result view depth-first, so the figures come two per stage in order. With every
    // sample answered, the second figure of each pair reads "0.0".
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("figure"))
            figures << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(named("resultView"));
    EXPECT_EQ(figures, (QStringList{"30.0", "0.0", "150.0", "0.0"}));
    EXPECT_EQ(named("retryFace")->property("color").value<QColor>(), QColor(0x30, 0xD8, 0x76));
    EXPECT_FALSE(page_views::shown(named("routeReason")));
    keepShot(QStringLiteral("pathdiag-view-complete"));

    // The line loses its address: the reason in amber, the button dark.
    line.ip = std::nullopt;
    emit controller->changed();
    pump();
    ASSERT_TRUE(page_views::shown(named("routeReason")));
    EXPECT_EQ(named("routeReason")->property("text"), QStringLiteral("请先选择具有有效 IP 的线路后再检测。"));
    EXPECT_EQ(named("routeReason")->property("color").value<QColor>(), QColor(0xF5, 0x9E, 0x0B));
    EXPECT_EQ(named("retryFace")->property("color").value<QColor>(), QColor(0x13, 0x50, 0x34));
    QQuickItem *retry = named("retryButton");
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
    pump();
    EXPECT_EQ(ids.size(), 2);
}

// Starts the run on the controller directly. The baseline reply's "task_timeout" status ends the
// whole run without a node probe, so the pending task is done after a single reply.
TEST_F(PathPageTest, ABaselineThatTimedOut)
{
    Pending<void> run(controller->startDetection());
    reply(uniform(30), "task_timeout");
    ASSERT_TRUE(run.done());
    ASSERT_TRUE(page_views::shown(named("resultView")));
    EXPECT_EQ(named("resultTitle")->property("text"), QStringLiteral("检测超时"));
    EXPECT_EQ(named("resultTitle")->property("color").value<QColor>(), QColor(0xFF, 0x4D, 0x4F));
    EXPECT_EQ(sources("resultView", "titleIcon"), QStringList{"ic_net_rese"});
    // The baseline's stretch incomplete in red, the node's grey without a label.
    EXPECT_EQ(segmentLabels("resultDiagram"), (QStringList{"检测未完成", ""}));
    // The node's segment never started, so it keeps the waiting marker "ic_net_start_on" from the
    // start table above.
    EXPECT_EQ(sources("resultDiagram", "segmentMarker"), (QStringList{"ic_net_rese", "ic_net_start_on"}));
    QStringList lines;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("segmentLine"))
            lines << item->property("color").value<QColor>().name();
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(named("resultDiagram"));
    EXPECT_EQ(lines, (QStringList{"#ff4d4f", "#42474c"}));
    QStringList figures;
    std::function<void(QQuickItem *)> figuresOf = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("figure"))
            figures << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            figuresOf(child);
    };
    figuresOf(named("resultView"));
    // The baseline's own samples still count; the node has none.
    EXPECT_EQ(figures, (QStringList{"30.0", "0.0", "--", "--"}));
    EXPECT_TRUE(texts().contains(QStringLiteral("检测未能完成，请检查您的网络连接后重试。")));
    EXPECT_TRUE(texts().contains(QStringLiteral("说明")));
    keepShot(QStringLiteral("pathdiag-view-timed-out"));
}
