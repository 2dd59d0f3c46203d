#pragma once

// OverlayService: the dialog and loading overlay. It keeps the entries the one
// OverlayHost of the root view draws above the pages:
//  - system dialogs (modal, drawn right above the pages),
//  - dialogs (the newest on top),
//  - the loading layer (above everything, at most one).
// Each entry carries its body (a QML component and its initial properties),
// mask colour, alignment, mask and back behaviour, and a result that the body
// closes it with; launchers co_await that result (nullopt: closed without
// one). A closing entry no longer counts as open and is taken out once its
// exit animation has run (at once when no host draws it or it is not
// animated). The composition root holds the process's one, which QML gets as
// the singleton OverlayService (instance() forwards to it while callers
// move).
//
// A page that a dialog opens for reading (an agreement's link) shows above
// it: showPageAbove() pushes the page and sets the open entries aside while
// that page is on the navigator's stack. Aside entries keep their state and
// still count as open (a dialog is showing), but are not drawn, take no input
// or back request and are not the newest to close; when the page leaves they
// come back as they were. Main thread only.

#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Navigator;

using OverlayResult = std::optional<QVariant>;

// What a launcher asks the overlay to show.
struct OverlayDialog {
    enum class Back { close, block };

    QUrl body;
    QVariantMap properties;
    QColor maskColor = QColor::fromRgba(0xD8000000);
    Qt::Alignment alignment = Qt::AlignCenter;
    bool maskDismiss = true;
    std::function<void()> onMaskTap;
    Back back = Back::close;
    bool animated = true;
    // Objects the body binds to (its controller); deleted with the entry.
    std::vector<QObject *> owned;
};

class OverlayEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Entries are made by OverlayService")
    Q_PROPERTY(int entryId READ entryId CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QUrl body READ body CONSTANT)
    Q_PROPERTY(QVariantMap properties READ properties CONSTANT)
    Q_PROPERTY(QColor maskColor READ maskColor CONSTANT)
    Q_PROPERTY(int alignment READ alignment CONSTANT)
    Q_PROPERTY(bool animated READ animated CONSTANT)
    Q_PROPERTY(bool closing READ isClosing NOTIFY closingChanged)
    Q_PROPERTY(bool aside READ isAside NOTIFY asideChanged)

public:
    enum Kind { Dialog, System, Loading };
    Q_ENUM(Kind)

    int entryId() const { return _id; }
    Kind kind() const { return _kind; }
    QUrl body() const { return _dialog.body; }
    QVariantMap properties() const;
    QColor maskColor() const { return _dialog.maskColor; }
    int alignment() const { return static_cast<int>(_dialog.alignment); }
    bool animated() const { return _dialog.animated; }
    bool isClosing() const { return _closing; }
    // Set aside for a page above it (not drawn, no input).
    bool isAside() const { return _aside; }
    const OverlayDialog &dialog() const { return _dialog; }

    // The body closes its dialog with a value.
    Q_INVOKABLE void close(const QVariant &result);
    Q_INVOKABLE void closeWithoutResult();
    Q_INVOKABLE void maskTapped();
    // The host has played the exit animation.
    Q_INVOKABLE void exitFinished();

    // Completes when the entry closes.
    QCoro::Task<OverlayResult> result();
    bool finish(OverlayResult result);

signals:
    void closingChanged();
    void asideChanged();

private:
    friend class OverlayService;
    void _setAside(bool aside);
    OverlayEntry(class OverlayService &service, int id, Kind kind, OverlayDialog dialog);

    OverlayService &_service;
    int _id;
    Kind _kind;
    OverlayDialog _dialog;
    bool _closing = false;
    bool _aside = false;
    std::shared_ptr<vrel::async::Completion<OverlayResult>> _result;
    std::shared_ptr<vrel::async::TimerHandle> _exitFallback;
};

// The entries in drawing order (system dialogs, dialogs, then the loading layer).
class OverlayModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Use OverlayService.model")

public:
    enum Roles { EntryRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class OverlayService;
    std::vector<OverlayEntry *> _rows;
};

class OverlayService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(OverlayModel *model READ model CONSTANT)
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)
    // The one open entry that takes input: the newest open one of the highest
    // kind that is not aside (null when there is none). Entries under it get
    // none, and the pages get none while there is one.
    Q_PROPERTY(OverlayEntry *topEntry READ topEntry NOTIFY openCountChanged)

public:
    // How long a closing entry waits for its host's exit animation at most.
    static constexpr std::chrono::milliseconds kExitLimit{1000};

    // Back requests reach the overlay first when `navigator` is given. No
    // default constructor: QML would make its own singleton with one instead
    // of taking the composition root's through create().
    explicit OverlayService(Navigator *navigator, QObject *parent = nullptr);
    ~OverlayService() override;

    static OverlayService &instance();
    static OverlayService *create(QQmlEngine *, QJSEngine *);

    OverlayEntry *show(OverlayDialog dialog);
    OverlayEntry *showSystem(OverlayDialog dialog);
    // Shows the loading layer (nothing when one is showing already).
    OverlayEntry *showLoading(OverlayDialog layer);

    // Closes the loading layer when one is showing (the result is dropped),
    // else the newest dialog with `result`. False when neither is open.
    bool closeNewest(OverlayResult result = std::nullopt);
    bool closeLoading();
    bool closeNewestSystem();

    // A back request: the loading layer and blocking dialogs keep it, the newest
    // other dialog closes without a result. False when no entry is open, so
    // the request goes on to the page.
    Q_INVOKABLE bool handleBackRequest();

    // Entries open now (not closing), of every kind.
    int openCount() const;
    bool isLoadingShowing() const;
    int openDialogs() const;
    int openSystemDialogs() const;
    std::vector<OverlayEntry *> openEntries() const;
    OverlayEntry *topEntry() const;

    OverlayModel *model() { return &_model; }

    Q_INVOKABLE void attachHost();
    Q_INVOKABLE void detachHost();

    // Pushes `route` (jump2Page) and, when it came on top, sets the entries
    // open now aside while it stays on the stack; they come back when it
    // leaves.
    void showPageAbove(const QString &route, const QVariant &arguments);

    // Closes everything at once (no results).
    void clear();

    // While the tab shell shows the membership tab, dialogs opened over
    // "/main" take the membership colours (CommonDialog's colour theme).
    bool membershipPageActive() const { return _membershipPageActive; }
    void setMembershipPageActive(bool active) { _membershipPageActive = active; }

signals:
    void openCountChanged();

private:
    friend class OverlayEntry;
    OverlayEntry *_add(OverlayEntry::Kind kind, OverlayDialog dialog);
    OverlayEntry *_newestOpen(OverlayEntry::Kind kind) const;
    void _closed(OverlayEntry *entry);
    void _take(OverlayEntry *entry);
    // Brings back the entries of pages that have left the stack.
    void _pagesChanged();

    // Entries set aside for a page, by the page's navigator entry.
    struct Aside {
        quint64 page = 0;
        std::vector<QPointer<OverlayEntry>> entries;
    };

    QPointer<Navigator> _navigator;
    OverlayModel _model;
    std::vector<Aside> _asides;
    int _nextId = 0;
    int _hosts = 0;
    bool _membershipPageActive = false;
};
