/*
 * Runs the loading behind the line and mode pickers. Both ask noNetwork first, which treats a null
 * NetworkStatus as online. LinePickerLoader::load is a stateless coroutine: it fills the shared
 * line model from the catalogue only when the model is empty, then marks the line that matches the
 * stored node key. ModePickerLoader keeps state and inLine as properties that signal only real
 * changes, and relies on the catalogue's selectedRoute, fetching routes once when none is
 * selected.
 */
#include "pages/home/route_pickers.h"

#include "core/seams/network_status.h"
#include "utils/sp_utils.h"
#include "vpn/line_list_model.h"
#include "vpn/route_catalogue.h"

namespace {

QCoro::Task<bool> noNetwork(NetworkStatus *network)
{
    if (network == nullptr)
        co_return false;
    const bool none = co_await network->isNoNetwork();
    co_return none;
}

} // namespace

QCoro::Task<LinePickerContent> LinePickerLoader::load(RouteCatalogue &catalogue, LineListModel &lines,
                                                      NetworkStatus *network)
{
    // Both the catalogue and the model can be destroyed while the coroutine is suspended, so they
    // are held through QPointers and checked after each await.
    QPointer<RouteCatalogue> source(&catalogue);
    QPointer<LineListModel> shown(&lines);
    const bool offline = co_await noNetwork(network);
    if (offline)
        co_return LinePickerContent{LoadingState::noNetWork, {}};

    // A non-empty model is reused without a fetch. A destroyed model skips the fetch and fails
    // below.
    if (!shown.isNull() && shown->isEmpty()) {
        if (source.isNull())
            co_return LinePickerContent{LoadingState::failed, {}};
        const RouteList fetched = co_await source->getCanUseRoute();
        if (!shown.isNull())
            shown->setLines(fetched.lines());
    }
    // This catches a fetch that returned no lines as well as a model destroyed during the fetch.
    if (shown.isNull() || shown->isEmpty())
        co_return LinePickerContent{LoadingState::failed, {}};

    const std::vector<RouteInfo> &all = shown->lines();
    RouteInfo selected =
        RouteCatalogue::routeForStoredChoice(all, SPUtils::getString(RouteCatalogue::kCurrentNodeKey), all.front());
    co_return LinePickerContent{LoadingState::success, std::move(selected)};
}

ModePickerLoader::ModePickerLoader(RouteCatalogue &catalogue, NetworkStatus *network, QObject *parent)
    : QObject(parent), _service(&catalogue), _network(network)
{
}

QCoro::Task<> ModePickerLoader::load()
{
    QPointer<ModePickerLoader> self(this);
    _setState(LoadingState::loading);
    const bool offline = co_await noNetwork(_network);
    // The loader may have been destroyed during the await.
    if (self.isNull())
        co_return;
    if (offline) {
        _setState(LoadingState::noNetWork);
        co_return;
    }
    if (_service.isNull()) {
        _setState(LoadingState::failed);
        co_return;
    }
    // An existing selection is shown without any fetch.
    if (_service->selectedRoute().id) {
        _show(_service->selectedRoute());
        co_return;
    }
    // The fetched list itself is unused; the code reads selectedRoute again afterwards.
    co_await _service->getCanUseRoute();
    if (self.isNull())
        co_return;
    if (!_service.isNull() && _service->selectedRoute().id)
        _show(_service->selectedRoute());
    else
        _setState(LoadingState::failed);
}

void ModePickerLoader::_show(const RouteInfo &route)
{
    // inLineChanged is emitted before the success state.
    if (_inLine != route.isInLine()) {
        _inLine = route.isInLine();
        emit inLineChanged();
    }
    _setState(LoadingState::success);
}

void ModePickerLoader::_setState(LoadingState state)
{
    if (_state == state)
        return;
    _state = state;
    emit stateChanged();
}

#include "moc_route_pickers.cpp"
