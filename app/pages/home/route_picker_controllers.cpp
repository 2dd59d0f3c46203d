/*
 * Holds the controllers of the line and mode picker sheets and the factory that creates them as
 * dialog bodies. PickerDialogBodies builds a controller for the requested sheet, starts its load
 * detached, and hands the QML URL and controller to the dialog layer. LinePickerController runs
 * LinePickerLoader and keeps its own state and marked sortId. ModePickerController forwards its
 * ModePickerLoader's signals and builds its items from the static kModeItems table. Both close
 * through closeWith with a result, or through the entry's closeWithoutResult.
 */
#include "pages/home/route_picker_controllers.h"

#include "utils/log.h"
#include "vpn/boost_session.h"
#include "vpn/route_catalogue.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

namespace {

const QString kRoutePickerControllersTag = QStringLiteral("[RoutePicker] ");

// Errors thrown by the task go to the handler, which only logs them with the tag; nothing reaches
// the caller.
void runDetached(QCoro::Task<> task)
{
    vrel::async::startDetached(std::move(task), [](std::exception_ptr e) {
        Log::e(kRoutePickerControllersTag + QStringLiteral("加载失败: ") + vrel::async::describeError(e));
    });
}

// One mode row: the in-line texts are used when the loader's route is in-line, the abroad texts
// otherwise.
struct ModeItem {
    int mode;
    const char16_t *title;
    bool recommend;
    const char16_t *inLineGreen;
    const char16_t *inLineWhite;
    const char16_t *abroadGreen;
    const char16_t *abroadWhite;
};

// Array order is the order the items are listed in.
const ModeItem kModeItems[] = {
    {2, u"智能加速", true, u"仅国内应用/网站", u"加速回中国", u"仅海外应用/网站", u"加速到国外"},
    {1, u"全局加速", false, u"全部应用/网站", u"都加速回中国", u"全部应用/网站", u"都加速到国外，部分应用可能变慢"},
};

} // namespace

// ---- Line picker ----

LinePickerController::LinePickerController(BoostSession &session, NetworkStatus *network, QObject *parent)
    : OverlayBodyController(parent), _session(session), _network(network), _lines(&session.lines()),
      _retry(AsyncAction::fromVoid([this] { return load(); }, this))
{
}

QCoro::Task<> LinePickerController::load()
{
    // The controller may be destroyed while the load is suspended; the QPointer lets the code
    // after co_await bail out instead of touching freed members.
    QPointer<LinePickerController> self(this);
    _setState(LoadingState::loading);
    const LinePickerContent content = co_await LinePickerLoader::load(_session.catalogue(), _session.lines(), _network);
    if (self.isNull())
        co_return;
    // A line without a sortId counts as 0, the same as no mark.
    const qint64 marked = content.selected.sortId.value_or(0);
    if (marked != _markedSortId) {
        _markedSortId = marked;
        emit markedChanged();
    }
    // The state is set after the mark, so markedChanged is emitted before stateChanged.
    _setState(content.state);
}

void LinePickerController::tapLine(int index)
{
    // _lines is a QPointer, because the shared list model can be destroyed elsewhere.
    if (_lines.isNull() || index < 0 || index >= _lines->count())
        return;
    const RouteInfo &line = _lines->lines()[std::size_t(index)];
    // With no mark (_markedSortId 0), a line without a sortId also counts as marked and is
    // ignored. A line without an id cannot be picked either; in both cases the sheet stays open.
    if (line.sortId.value_or(0) == _markedSortId || !line.id)
        return;
    closeWith(QVariant::fromValue(*line.id));
}

void LinePickerController::tapClose()
{
    // This guard keeps a second tap during closing from closing the entry twice.
    if (!isClosing())
        entry()->closeWithoutResult();
}

void LinePickerController::_setState(LoadingState state)
{
    // Signals fire only on a real change.
    if (_state == state)
        return;
    _state = state;
    emit stateChanged();
}

// ---- Mode picker ----

ModePickerController::ModePickerController(BoostSession &session, NetworkStatus *network, int mode, QObject *parent)
    : OverlayBodyController(parent), _mode(mode), _loader(session.catalogue(), network),
      _retry(AsyncAction::fromVoid([this] { return load(); }, this))
{
    // Forwarding the signals keeps the QML bindings live. An inLine change changes the green and
    // white texts, so it is re-emitted as itemsChanged.
    connect(&_loader, &ModePickerLoader::stateChanged, this, &ModePickerController::stateChanged);
    connect(&_loader, &ModePickerLoader::inLineChanged, this, &ModePickerController::itemsChanged);
}

QVariantList ModePickerController::items() const
{
    // Read once, so every item uses the same text set.
    const bool in = _loader.inLine();
    QVariantList out;
    for (const ModeItem &item : kModeItems) {
        out.append(QVariantMap{
            {QStringLiteral("mode"), item.mode},
            {QStringLiteral("title"), QString::fromUtf16(item.title)},
            {QStringLiteral("recommend"), item.recommend},
            {QStringLiteral("green"), QString::fromUtf16(in ? item.inLineGreen : item.abroadGreen)},
            {QStringLiteral("white"), QString::fromUtf16(in ? item.inLineWhite : item.abroadWhite)},
            {QStringLiteral("selected"), item.mode == _mode},
        });
    }
    return out;
}

void ModePickerController::tapMode(int mode)
{
    // A repeat tap on the current mode, or a tap during closing, is ignored.
    if (mode == _mode || isClosing())
        return;
    _mode = mode;
    // The items are re-emitted before closing, so the sheet shows the new selection while it
    // closes.
    emit itemsChanged();
    closeWith(mode);
}

void ModePickerController::tapClose()
{
    if (!isClosing())
        entry()->closeWithoutResult();
}

// ---- The sheets as dialog bodies ----

std::optional<DialogBody> PickerDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    if (kind == FeatureDialog::lineSelect) {
        // Each request creates a new controller and starts its load before the body is returned.
        auto *controller = new LinePickerController(_session, _network);
        runDetached(controller->load());
        return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/home/DialogLineWidget.qml")),
                          {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                          {controller}};
    }
    if (kind == FeatureDialog::modelSelect) {
        auto *controller =
            new ModePickerController(_session, _network, arguments.value(QStringLiteral("mode"), 2).toInt());
        runDetached(controller->load());
        return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/home/DialogModelWidget.qml")),
                          {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                          {controller}};
    }
    // Any other dialog kind yields no body.
    return std::nullopt;
}

#include "moc_route_picker_controllers.cpp"
