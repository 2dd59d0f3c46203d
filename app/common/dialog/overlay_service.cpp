/*
 * Implements the overlay stack: OverlayService inserts entries into OverlayModel's rows in drawing
 * order, and each OverlayEntry owns its dialog's objects and a completion its launcher awaits.
 * Closing goes through finish(), which marks the entry closing, lets the service schedule its
 * removal, then completes the result. Removal happens at once when no host is attached or the
 * entry is not animated; otherwise it happens when the host calls exitFinished() or after
 * kExitLimit. showPageAbove() and the navigator's stackChanged signal set open entries aside and
 * bring them back, and the navigator's back requests go to handleBackRequest() first.
 */
#include "common/dialog/overlay_service.h"

#include "common/dialog/overlay_body_controller.h"
#include "core/dependency_registry.h"
#include "routes/navigator.h"

#include <QJSEngine>

#include <algorithm>

// ---- OverlayEntry ----

OverlayEntry::OverlayEntry(OverlayService &service, int id, Kind kind, OverlayDialog dialog)
    : _service(service), _id(id), _kind(kind), _dialog(std::move(dialog)),
      _result(vrel::async::Completion<OverlayResult>::create())
{
    // Reparenting makes the entry delete the owned objects with itself; each body controller is
    // bound so it can close this entry and follow its closing state.
    for (QObject *object : _dialog.owned) {
        object->setParent(this);
        if (auto *body = qobject_cast<OverlayBodyController *>(object))
            body->bindEntry(this);
    }
}

QVariantMap OverlayEntry::properties() const
{
    return _dialog.properties;
}

void OverlayEntry::close(const QVariant &result)
{
    finish(result);
}

void OverlayEntry::closeWithoutResult()
{
    finish(std::nullopt);
}

void OverlayEntry::maskTapped()
{
    // A tap on a closing entry does nothing; otherwise the optional callback runs, and the entry
    // closes without a result only when maskDismiss is set, so a non-dismissable mask can still
    // react to taps.
    if (_closing)
        return;
    if (_dialog.onMaskTap)
        _dialog.onMaskTap();
    if (_dialog.maskDismiss)
        finish(std::nullopt);
}

void OverlayEntry::_setAside(bool aside)
{
    // Emits only on a real change, so repeated set-aside or restore calls stay silent.
    if (_aside == aside)
        return;
    _aside = aside;
    emit asideChanged();
}

void OverlayEntry::exitFinished()
{
    // Only a closing entry is taken out; an exit report for an open entry is ignored.
    if (_closing)
        _service._take(this);
}

QCoro::Task<OverlayResult> OverlayEntry::result()
{
    // The local shared pointer keeps the completion alive for as long as this coroutine waits on
    // it.
    auto completion = _result;
    co_return co_await completion->wait();
}

bool OverlayEntry::finish(OverlayResult result)
{
    // Second and later calls return false, so each entry's result completes once.
    if (_closing)
        return false;
    _closing = true;
    // A local copy keeps the completion alive until it is completed below.
    auto completion = _result;
    // _closing is already set, so openCount and topEntry exclude this entry when the service's
    // signal and the closingChanged listeners run.
    _service._closed(this);
    emit closingChanged();
    // Last: the launcher waiting for the result may go on at once, and may
    // open the next dialog on top of this closing one.
    completion->complete(std::move(result));
    return true;
}

// ---- OverlayModel ----

int OverlayModel::rowCount(const QModelIndex &parent) const
{
    // Flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant OverlayModel::data(const QModelIndex &index, int role) const
{
    // Only EntryRole is served; any other role or an out-of-range row gives an invalid QVariant.
    if (!index.isValid() || index.row() >= static_cast<int>(_rows.size()) || role != EntryRole)
        return {};
    return QVariant::fromValue(_rows[static_cast<size_t>(index.row())]);
}

QHash<int, QByteArray> OverlayModel::roleNames() const
{
    return {{EntryRole, "entry"}};
}

// ---- OverlayService ----

OverlayService::OverlayService(Navigator *navigator, QObject *parent) : QObject(parent), _navigator(navigator)
{
    // With a navigator, back presses are offered to handleBackRequest first, and stack changes
    // bring back entries set aside for pages that left.
    if (navigator != nullptr) {
        navigator->setBackInterceptor([this] { return handleBackRequest(); });
        connect(navigator, &Navigator::stackChanged, this, &OverlayService::_pagesChanged);
    }
}

OverlayService::~OverlayService()
{
    // Clears the interceptor, whose lambda captures this service; rows still present are deleted
    // directly.
    if (!_navigator.isNull())
        _navigator->setBackInterceptor({});
    for (OverlayEntry *entry : _model._rows)
        delete entry;
}

OverlayService &OverlayService::instance()
{
    return DependencyRegistry::instance().required<OverlayService>();
}

OverlayService *OverlayService::create(QQmlEngine *, QJSEngine *)
{
    // QML gets the registry's instance instead of constructing one; CppOwnership keeps the JS
    // engine from deleting it.
    OverlayService *service = &instance();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

OverlayEntry *OverlayService::_add(OverlayEntry::Kind kind, OverlayDialog dialog)
{
    // Ids start at 1 and grow by one for each entry.
    auto *entry = new OverlayEntry(*this, ++_nextId, kind, std::move(dialog));
    auto &rows = _model._rows;
    auto position = rows.end();
    // Keeps drawing order: a system entry goes before the first non-system row, a dialog before
    // the first loading row, a loading layer at the end. E.g. rows [System, Dialog, Loading]: a
    // new Dialog goes in at row 2, a new System at row 1.
    if (kind == OverlayEntry::System) {
        position =
            std::find_if(rows.begin(), rows.end(), [](OverlayEntry *e) { return e->kind() != OverlayEntry::System; });
    } else if (kind == OverlayEntry::Dialog) {
        position =
            std::find_if(rows.begin(), rows.end(), [](OverlayEntry *e) { return e->kind() == OverlayEntry::Loading; });
    }
    const int row = static_cast<int>(position - rows.begin());
    _model.beginInsertRows({}, row, row);
    rows.insert(position, entry);
    _model.endInsertRows();
    // Emitted on every add because openCount and topEntry share this signal.
    emit openCountChanged();
    return entry;
}

OverlayEntry *OverlayService::show(OverlayDialog dialog)
{
    return _add(OverlayEntry::Dialog, std::move(dialog));
}

OverlayEntry *OverlayService::showSystem(OverlayDialog dialog)
{
    return _add(OverlayEntry::System, std::move(dialog));
}

OverlayEntry *OverlayService::showLoading(OverlayDialog layer)
{
    // An open, non-aside loading entry is returned and `layer` is dropped, so a second call does
    // not stack another layer.
    if (OverlayEntry *showing = _newestOpen(OverlayEntry::Loading))
        return showing;
    // A loading layer is forced to ignore mask taps and to block back requests, whatever the
    // caller set.
    layer.maskDismiss = false;
    layer.back = OverlayDialog::Back::block;
    return _add(OverlayEntry::Loading, std::move(layer));
}

OverlayEntry *OverlayService::_newestOpen(OverlayEntry::Kind kind) const
{
    const auto &rows = _model._rows;
    // Scans from the end, so the newest matching row wins; closing and aside entries are skipped.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if ((*it)->kind() == kind && !(*it)->isClosing() && !(*it)->isAside())
            return *it;
    }
    return nullptr;
}

bool OverlayService::closeNewest(OverlayResult result)
{
    // The loading layer goes first and `result` is dropped; system dialogs are not closed here.
    if (OverlayEntry *loading = _newestOpen(OverlayEntry::Loading))
        return loading->finish(std::nullopt);
    if (OverlayEntry *dialog = _newestOpen(OverlayEntry::Dialog))
        return dialog->finish(std::move(result));
    return false;
}

bool OverlayService::closeLoading()
{
    OverlayEntry *loading = _newestOpen(OverlayEntry::Loading);
    return loading != nullptr && loading->finish(std::nullopt);
}

bool OverlayService::closeNewestSystem()
{
    OverlayEntry *system = _newestOpen(OverlayEntry::System);
    return system != nullptr && system->finish(std::nullopt);
}

bool OverlayService::handleBackRequest()
{
    // Returns true whenever a non-aside entry is open, even one that blocks back, so the page does
    // not get the request then.
    OverlayEntry *top = topEntry();
    if (top == nullptr)
        return false;
    if (top->dialog().back == OverlayDialog::Back::close)
        top->finish(std::nullopt);
    return true;
}

int OverlayService::openCount() const
{
    // Aside entries count too, since they are still open.
    return static_cast<int>(
        std::count_if(_model._rows.begin(), _model._rows.end(), [](OverlayEntry *e) { return !e->isClosing(); }));
}

bool OverlayService::isLoadingShowing() const
{
    return _newestOpen(OverlayEntry::Loading) != nullptr;
}

int OverlayService::openDialogs() const
{
    return static_cast<int>(std::count_if(_model._rows.begin(), _model._rows.end(), [](OverlayEntry *e) {
        return !e->isClosing() && e->kind() == OverlayEntry::Dialog;
    }));
}

int OverlayService::openSystemDialogs() const
{
    return static_cast<int>(std::count_if(_model._rows.begin(), _model._rows.end(), [](OverlayEntry *e) {
        return !e->isClosing() && e->kind() == OverlayEntry::System;
    }));
}

std::vector<OverlayEntry *> OverlayService::openEntries() const
{
    std::vector<OverlayEntry *> open;
    for (OverlayEntry *entry : _model._rows) {
        if (!entry->isClosing())
            open.push_back(entry);
    }
    return open;
}

OverlayEntry *OverlayService::topEntry() const
{
    // The rows are in drawing order: the last open one is on top.
    const auto &rows = _model._rows;
    // Aside entries are skipped, so topEntry can be null while openCount is positive.
    auto it =
        std::find_if(rows.rbegin(), rows.rend(), [](OverlayEntry *e) { return !e->isClosing() && !e->isAside(); });
    return it == rows.rend() ? nullptr : *it;
}

void OverlayService::showPageAbove(const QString &route, const QVariant &arguments)
{
    if (_navigator.isNull())
        return;
    // Comparing the current entry id before and after the jump tells whether a new page came on
    // top.
    const std::optional<quint64> below = _navigator->currentEntryId();
    _navigator->jump2Page(route, arguments);
    const std::optional<quint64> page = _navigator->currentEntryId();
    // Not pushed (no such route, or it is on top already): the dialogs stay.
    if (!page || page == below)
        return;
    Aside aside{*page, {}};
    for (OverlayEntry *entry : openEntries()) {
        // Entries already aside stay in their earlier page's group, so each entry belongs to one
        // Aside.
        if (entry->isAside())
            continue;
        entry->_setAside(true);
        aside.entries.emplace_back(entry);
    }
    // Nothing open to set aside: no group is recorded.
    if (aside.entries.empty())
        return;
    _asides.push_back(std::move(aside));
    emit openCountChanged();
}

void OverlayService::_pagesChanged()
{
    bool changed = false;
    for (auto it = _asides.begin(); it != _asides.end();) {
        // Groups whose page is still on the stack stay; without a navigator every group is
        // released.
        if (!_navigator.isNull() && _navigator->isOnStack(it->page)) {
            ++it;
            continue;
        }
        // Entries deleted since they were set aside are skipped.
        for (const QPointer<OverlayEntry> &entry : it->entries) {
            if (!entry.isNull())
                entry->_setAside(false);
        }
        it = _asides.erase(it);
        changed = true;
    }
    if (changed)
        emit openCountChanged();
}

void OverlayService::_closed(OverlayEntry *entry)
{
    emit openCountChanged();
    // Without a host to play the exit animation, or for an unanimated entry, the row goes at once;
    // otherwise a kExitLimit timer takes it out if the host never calls exitFinished().
    if (_hosts == 0 || !entry->animated()) {
        _take(entry);
        return;
    }
    // The guard turns the timer into a no-op if the entry was deleted meanwhile.
    QPointer<OverlayEntry> guard(entry);
    entry->_exitFallback = vrel::async::Clock::instance().schedule(
        kExitLimit,
        [this, guard] {
            if (!guard.isNull())
                _take(guard.data());
        },
        entry);
}

void OverlayService::_take(OverlayEntry *entry)
{
    auto &rows = _model._rows;
    auto it = std::find(rows.begin(), rows.end(), entry);
    // A second call for the same entry finds no row and returns.
    if (it == rows.end())
        return;
    const int row = static_cast<int>(it - rows.begin());
    _model.beginRemoveRows({}, row, row);
    rows.erase(it);
    _model.endRemoveRows();
    // Stops the fallback timer when the host finished first.
    if (entry->_exitFallback)
        entry->_exitFallback->cancel();
    // The body may still be running the handler that closed it.
    entry->deleteLater();
}

void OverlayService::attachHost()
{
    ++_hosts;
}

void OverlayService::detachHost()
{
    // Extra detaches leave the count at zero.
    if (_hosts > 0)
        --_hosts;
}

void OverlayService::clear()
{
    // Aside groups are dropped without restoring their entries, which are closed below anyway.
    _asides.clear();
    const auto open = openEntries();
    // Closed newest first without results; afterwards every row, closing ones included, is taken
    // out at once instead of waiting for exit animations.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->finish(std::nullopt);
    // Copied because _take erases from the rows during the loop.
    const auto rest = _model._rows;
    for (OverlayEntry *entry : rest)
        _take(entry);
}

#include "moc_overlay_service.cpp"
