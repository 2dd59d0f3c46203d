#pragma once

// What the line and mode pickers show when they open (their screens load
// through these):
//  - LinePickerLoader::load: no network → noNetWork; otherwise the boost's
//    lines (the list model the home shares) when there are some, else a fetch
//    into that model; no lines → failed. With lines, the stored choice names
//    the line the picker marks, by the catalogue's one rule (the first line
//    whose sortId's text equals it, else the first line), and the state is
//    success. Opening the picker leaves the selected line alone: only a line
//    the user picks becomes it.
//  - ModePickerLoader: no network → noNetWork; with a selected line, its
//    in-line flag and success. Without one the line list is fetched (which
//    selects a line when it has some): a selected line then gives its flag
//    and success, none gives failed. Every run ends in a state with content
//    or with a retry.
// No network is asked of the given NetworkStatus; without one a network is
// taken to be there. Main thread only.

#include "vpn/route_info.h"
#include "widgets/chrome/loading_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <vector>

class LineListModel;
class NetworkStatus;
class RouteCatalogue;

struct LinePickerContent {
    LoadingState state = LoadingState::loading;
    // The line the picker marks as chosen (with lines only).
    RouteInfo selected;
};

class LinePickerLoader {
public:
    LinePickerLoader() = delete;
    static QCoro::Task<LinePickerContent> load(RouteCatalogue &catalogue, LineListModel &lines, NetworkStatus *network);
};

class ModePickerLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(LoadingStates::Value state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool inLine READ inLine NOTIFY inLineChanged)

public:
    ModePickerLoader(RouteCatalogue &catalogue, NetworkStatus *network, QObject *parent = nullptr);

    QCoro::Task<> load();

    LoadingState state() const { return _state; }
    bool inLine() const { return _inLine; }

signals:
    void stateChanged();
    void inLineChanged();

private:
    void _show(const RouteInfo &route);
    void _setState(LoadingState state);

    QPointer<RouteCatalogue> _service;
    NetworkStatus *_network = nullptr;
    LoadingState _state = LoadingState::loading;
    bool _inLine = false;
};
