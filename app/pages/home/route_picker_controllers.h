#pragma once

// The home screen's two bottom sheets behind the line and mode launchers.
//  - LinePickerController (DialogLineWidget): loads on creation (and again
//    from its retry) through LinePickerLoader into the boost's lines (the list
//    model the home shares); shows one row per line, "最优线路" on the first,
//    the mark on the line the loader names. A tap on another line closes the
//    sheet with that line's id; a tap on the marked line leaves it open. The
//    close icon closes it with no answer.
//  - ModePickerController (DialogModelWidget): the given mode is current;
//    loads through ModePickerLoader (retry: the same loading again); the two
//    items (smart, global) and their texts for an in-line or abroad line. A
//    tap on the other item makes it current and closes with its mode; a tap on
//    the current one does nothing.
//  - PickerDialogBodies: the DialogBodies of the two sheets, over the boost
//    session and what tells whether there is a network.
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "core/seams/dialog_bodies.h"
#include "pages/home/route_pickers.h"
#include "vpn/line_list_model.h"
#include "vpn/route_info.h"
#include "widgets/chrome/async_action.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>
#include <vector>

class BoostSession;
class NetworkStatus;

class LinePickerController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the line picker's launcher")
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(LineListModel *lines READ lines CONSTANT)
    // The sortId of the line the picker marks (0: none).
    Q_PROPERTY(qint64 markedSortId READ markedSortId NOTIFY markedChanged)
    Q_PROPERTY(AsyncAction *retry READ retry CONSTANT)

public:
    LinePickerController(BoostSession &session, NetworkStatus *network, QObject *parent = nullptr);

    QCoro::Task<> load();

    int state() const { return _state; }
    LineListModel *lines() const { return _lines; }
    qint64 markedSortId() const { return _markedSortId; }
    AsyncAction *retry() const { return _retry; }

    Q_INVOKABLE void tapLine(int index);
    Q_INVOKABLE void tapClose();

signals:
    void stateChanged();
    void markedChanged();

private:
    void _setState(LoadingState state);

    BoostSession &_session;
    NetworkStatus *_network;
    QPointer<LineListModel> _lines;
    LoadingState _state = LoadingState::none;
    qint64 _markedSortId = 0;
    AsyncAction *_retry;
};

class ModePickerController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the mode picker's launcher")
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(int currentMode READ currentMode NOTIFY itemsChanged)
    // Items: {"mode", "title", "recommend", "green", "white", "selected"}.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(AsyncAction *retry READ retry CONSTANT)

public:
    ModePickerController(BoostSession &session, NetworkStatus *network, int mode, QObject *parent = nullptr);

    QCoro::Task<> load() { return _loader.load(); }

    int state() const { return _loader.state(); }
    int currentMode() const { return _mode; }
    bool inLine() const { return _loader.inLine(); }
    QVariantList items() const;
    AsyncAction *retry() const { return _retry; }

    Q_INVOKABLE void tapMode(int mode);
    Q_INVOKABLE void tapClose();

signals:
    void stateChanged();
    void itemsChanged();

private:
    int _mode;
    ModePickerLoader _loader;
    AsyncAction *_retry;
};

class PickerDialogBodies final : public DialogBodies {
public:
    // `network`: none, a network is taken to be there.
    PickerDialogBodies(BoostSession &session, NetworkStatus *network) : _session(session), _network(network) {}
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;

private:
    BoostSession &_session;
    NetworkStatus *_network;
};
