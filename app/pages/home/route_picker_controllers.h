#pragma once

// The home screen's two bottom sheets behind the line and mode launchers.
//  - LinePickerController (DialogLineWidget): loads on creation (and again
//    from its retry) through LinePickerLoader with the home's lines; shows one
//    row per line, "最优线路" on the first, the mark on the line the loader
//    names. A tap on another line closes the sheet with that line (its
//    variant map); a tap on the marked line leaves it open. The close icon
//    closes it with no answer.
//  - ModePickerController (DialogModelWidget): the given mode is current;
//    loads through ModePickerLoader (retry: the same loading again); the two
//    items (smart, global) and their texts for an in-line or abroad line. A
//    tap on the other item makes it current and closes with its mode; a tap on
//    the current one does nothing.
//  - PickerDialogBodies: the DialogBodies of the two sheets.
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "core/seams/dialog_bodies.h"
#include "vpn/route_info.h"
#include "vpn/route_pickers.h"
#include "widgets/chrome/async_action.h"

#include <QQmlEngine>
#include <QVariantList>

#include <optional>
#include <vector>

class LinePickerController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the line picker's launcher")
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    // Rows: {"name", "image", "best", "selected"}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(AsyncAction *retry READ retry CONSTANT)

public:
    explicit LinePickerController(QObject *parent = nullptr);

    QCoro::Task<> load();

    int state() const { return _state; }
    QVariantList rows() const;
    AsyncAction *retry() const { return _retry; }
    const std::vector<RouteInfo> &lines() const { return _lines; }

    Q_INVOKABLE void tapLine(int index);
    Q_INVOKABLE void tapClose();

signals:
    void stateChanged();
    void rowsChanged();

private:
    void _setState(LoadingState state);

    LoadingState _state = LoadingState::none;
    std::vector<RouteInfo> _lines;
    std::optional<qint64> _selectedSortId;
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
    explicit ModePickerController(int mode, QObject *parent = nullptr);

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
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;
};
