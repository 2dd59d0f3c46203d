/*
 * Implements the registry's type-keyed entries and its per-type stacks of seams. put and lazyPut
 * share _heldEntry, which makes an entry on first use and records the open OwnerScope's owner, or
 * marks the entry permanent when no scope is open. find builds lazy objects on demand. release and
 * clear collect objects in descending registration order, so the newest close first, and dispose
 * runs onClose and then defers deletion.
 */
#include "core/dependency_registry.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

void initialise(QObject *object)
{
    // onInit runs only for objects that implement RegistryLifecycle, right after the registry
    // takes ownership; a null object from a factory passes through without a call.
    if (auto *hooks = dynamic_cast<RegistryLifecycle *>(object))
        hooks->onInit();
}

} // namespace

DependencyRegistry::~DependencyRegistry()
{
    // The process-wide registry outlives the application object: its objects are
    // then left to the end of the process instead of running their hooks.
    if (QCoreApplication::instance() != nullptr) {
        clear();
        return;
    }
    // release() gives up each unique_ptr without deleting it, so no destructor and no onClose runs
    // once the application object is gone.
    for (auto &[type, registration] : _entries)
        (void)registration.instance.release();
}

DependencyRegistry &DependencyRegistry::instance()
{
    // Built on the first call and destroyed at process exit, which is why the destructor checks
    // for a live application.
    static DependencyRegistry registry;
    return registry;
}

void DependencyRegistry::_missing(std::type_index type)
{
    qFatal("[DependencyRegistry] %s is not registered: the composition root builds it, a test registers its own",
           type.name());
}

DependencyRegistry::OwnerScope::OwnerScope(DependencyRegistry &registry, Owner owner)
    : _registry(registry), _previous(registry._scope)
{
    // Scopes nest: the previous scope, or none, is saved and put back by the destructor, so scopes
    // must end in the reverse of the order they opened.
    registry._scope = owner;
}

DependencyRegistry::OwnerScope::~OwnerScope()
{
    _registry._scope = _previous;
}

void DependencyRegistry::_hold(Registration &registration)
{
    if (_scope)
        registration.owners.insert(*_scope);
    else
        registration.permanent = true;
}

DependencyRegistry::Registration &DependencyRegistry::_heldEntry(std::type_index type)
{
    auto it = _entries.find(type);
    if (it == _entries.end()) {
        Registration registration;
        // Order is assigned only when an entry is first made, starting at 1; registering again
        // keeps the first position, which release and clear sort by.
        registration.order = ++_order;
        it = _entries.emplace(type, std::move(registration)).first;
    }
    _hold(it->second);
    return it->second;
}

QObject *DependencyRegistry::_put(std::type_index type, const std::function<QObject *()> &create)
{
    Registration &registration = _heldEntry(type);
    // put on a type that already has an object keeps that object and never calls create, so the
    // returned pointer may come from an earlier registration.
    if (!registration.instance) {
        registration.instance.reset(create());
        initialise(registration.instance.get());
    }
    return registration.instance.get();
}

void DependencyRegistry::_lazyPut(std::type_index type, std::function<QObject *()> factory, bool recreatable)
{
    Registration &registration = _heldEntry(type);
    // The first factory stays; a recreatable flag, once set by any caller, is never cleared here.
    if (!registration.factory)
        registration.factory = std::move(factory);
    registration.recreatable = registration.recreatable || recreatable;
}

QObject *DependencyRegistry::_find(std::type_index type)
{
    auto it = _entries.find(type);
    if (it == _entries.end())
        return nullptr;
    Registration &registration = it->second;
    // If the factory returns null, the entry stays without an object and the factory runs again at
    // the next find.
    if (!registration.instance && registration.factory) {
        registration.instance.reset(registration.factory());
        initialise(registration.instance.get());
    }
    return registration.instance.get();
}

bool DependencyRegistry::_remove(std::type_index type)
{
    auto it = _entries.find(type);
    if (it == _entries.end())
        return false;
    // The object is moved out before the entry is erased and disposed, so its onClose runs with
    // the entry already gone. A recreatable entry stays, so its factory can build a new object.
    // The result is true even when no object existed.
    std::vector<std::unique_ptr<QObject>> objects;
    if (it->second.instance)
        objects.push_back(std::move(it->second.instance));
    if (!it->second.recreatable)
        _entries.erase(it);
    dispose(std::move(objects));
    return true;
}

std::vector<std::unique_ptr<QObject>> DependencyRegistry::release(Owner owner)
{
    std::vector<std::pair<quint64, std::unique_ptr<QObject>>> released;
    for (auto it = _entries.begin(); it != _entries.end();) {
        Registration &registration = it->second;
        // Erasing the owner happens in every case. An entry is skipped when this owner never held
        // it, when other owners remain, or when it is permanent. Example: with owners {1, 2},
        // release(1) leaves {2} and skips the entry; a later release(2) empties the set and takes
        // the object.
        if (registration.owners.erase(owner) == 0 || !registration.owners.empty() || registration.permanent) {
            ++it;
            continue;
        }
        if (registration.instance)
            released.emplace_back(registration.order, std::move(registration.instance));
        // A kept recreatable entry now has no owners and is not permanent, so the next put or
        // lazyPut inside a scope gives it a new owner.
        if (registration.recreatable && registration.factory)
            ++it;
        else
            it = _entries.erase(it);
    }
    // Newest registration first, for example orders 3, 2, 1, so objects registered later are
    // closed before the earlier ones.
    std::sort(released.begin(), released.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<std::unique_ptr<QObject>> objects;
    for (auto &item : released)
        objects.push_back(std::move(item.second));
    // Nothing is closed here; the caller passes these objects to dispose once their pages are
    // gone.
    return objects;
}

void DependencyRegistry::dispose(std::vector<std::unique_ptr<QObject>> objects)
{
    for (auto &object : objects) {
        if (auto *hooks = dynamic_cast<RegistryLifecycle *>(object.get()))
            hooks->onClose();
        // Ownership passes to Qt's deferred deletion, so the object stays valid until control
        // returns to the event loop.
        object.release()->deleteLater();
    }
}

DependencyRegistry::SeamId DependencyRegistry::_provide(std::type_index type, SeamLookup lookup,
                                                        std::shared_ptr<void> kept)
{
    // Ids start at 1 and are never reused, so a stale id withdraws nothing.
    const SeamId id = ++_lastSeam;
    _seams[type].push_back(Seam{id, std::move(lookup), std::move(kept)});
    return id;
}

void DependencyRegistry::withdraw(SeamId id)
{
    // An unknown id is ignored. Withdrawing a registration below the top of its stack leaves the
    // newest one answering.
    for (auto it = _seams.begin(); it != _seams.end(); ++it) {
        auto &stack = it->second;
        const auto found = std::find_if(stack.begin(), stack.end(), [id](const Seam &seam) { return seam.id == id; });
        if (found == stack.end())
            continue;
        // Taken out first: the implementation may go with it, and its
        // destructor may reach the registry.
        Seam gone = std::move(*found);
        stack.erase(found);
        if (stack.empty())
            _seams.erase(it);
        return;
    }
}

std::optional<DependencyRegistry::SeamLookup> DependencyRegistry::_seamLookup(std::type_index type) const
{
    auto it = _seams.find(type);
    if (it == _seams.end() || it->second.empty())
        return std::nullopt;
    // A copy: the lookup may reach the registry (find an owner object).
    return it->second.back().lookup;
}

bool DependencyRegistry::_hasSeam(std::type_index type) const
{
    auto it = _seams.find(type);
    return it != _seams.end() && !it->second.empty();
}

void DependencyRegistry::clear()
{
    std::vector<std::pair<quint64, std::unique_ptr<QObject>>> released;
    for (auto &[type, registration] : _entries) {
        if (registration.instance)
            released.emplace_back(registration.order, std::move(registration.instance));
    }
    // Entries are dropped before any onClose runs, so an onClose that calls find gets null unless
    // a seam answers for that type.
    _entries.clear();
    std::sort(released.begin(), released.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<std::unique_ptr<QObject>> objects;
    for (auto &item : released)
        objects.push_back(std::move(item.second));
    dispose(std::move(objects));
}
