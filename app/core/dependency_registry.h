#pragma once

// DependencyRegistry: what the library's parts find by type.
//
// Controllers and stores (QObjects the registry owns):
//  - put<T>(create): registers at once (creates the object now when T is not
//    registered yet) and runs its onInit hook;
//  - lazyPut<T>(factory, recreatable): registers a factory; the object is
//    created at the first find<T>(). A recreatable factory stays after the
//    object was deleted, so a later find<T>() creates a new one;
//  - find<T>(): the object, created on demand; null when T is not registered;
//  - remove<T>(): deletes the object (onClose first); a recreatable factory
//    stays.
//
// Ownership: a registration made while an owner scope is open (a route binding
// runs) belongs to that owner; one made outside any scope is permanent. A type
// registered by several live owners (the same route twice on the stack) keeps
// its one object until the last of them lets go. release(owner) takes the
// registrations that no owner holds any more out of the registry and hands
// their objects back, newest registration first, for dispose() to close and
// delete once their pages are gone.
//
// Objects implementing RegistryLifecycle get onInit() when they are created
// through the registry and onClose() before they are deleted.
//
// Seams (interfaces in core/seams/, any class type): provide<I>() registers an
// implementation of I, as a fixed object or as a lookup that finds the owner
// at each call (and may find none at that moment). find<I>() answers with the
// newest registration of I, null when there is none or its lookup finds
// nothing; isRegistered<I>() tells a registration from none. Each
// registration is withdrawn on its own (ScopedRegistration does so at the end
// of its scope), which brings back the one made before it. Callers keep their
// documented fallback for a null answer. clear() leaves seams alone: they
// belong to their registrations.
//
// Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

class RegistryLifecycle {
public:
    virtual ~RegistryLifecycle() = default;
    virtual void onInit() {}
    virtual void onClose() {}
};

class DependencyRegistry {
public:
    using Owner = quint64;
    using SeamId = quint64;

    DependencyRegistry() = default;
    ~DependencyRegistry();
    DependencyRegistry(const DependencyRegistry &) = delete;
    DependencyRegistry &operator=(const DependencyRegistry &) = delete;

    static DependencyRegistry &instance();

    template<typename T>
    T *put(std::function<T *()> create)
    {
        return static_cast<T *>(_put(typeid(T), [create] { return static_cast<QObject *>(create()); }));
    }

    template<typename T>
    void lazyPut(std::function<T *()> factory, bool recreatable = false)
    {
        _lazyPut(
            typeid(T), [factory] { return static_cast<QObject *>(factory()); }, recreatable);
    }

    // The seam's newest registration, else the registered object of T.
    template<typename T>
    T *find()
    {
        if (const std::optional<SeamLookup> lookup = _seamLookup(typeid(T)))
            return static_cast<T *>((*lookup)());
        if constexpr (std::is_base_of_v<QObject, T>)
            return static_cast<T *>(_find(typeid(T)));
        else
            return nullptr;
    }

    // The seam or object of T for a caller that cannot do without it: the
    // services the composition root owns, reached through their forwarding
    // instance(). Ends the process, naming T, when nothing is registered: a
    // test that builds one part alone registers what that part uses.
    template<typename T>
    T &required()
    {
        if (T *found = find<T>())
            return *found;
        _missing(typeid(T));
    }

    template<typename T>
    bool isRegistered() const
    {
        return _entries.count(typeid(T)) != 0 || _hasSeam(typeid(T));
    }

    // True when an object of T exists now (a lazy registration may have none yet).
    template<typename T>
    bool isCreated() const
    {
        auto it = _entries.find(typeid(T));
        return it != _entries.end() && it->second.instance != nullptr;
    }

    template<typename T>
    bool remove()
    {
        return _remove(typeid(T));
    }

    // ---- Seams ----
    // `implementation` must outlive the registration.
    template<typename I>
    SeamId provide(I *implementation)
    {
        return _provide(typeid(I), [implementation]() -> void * { return implementation; }, {});
    }

    // The registry keeps `implementation` alive while it is registered.
    template<typename I>
    SeamId provide(std::shared_ptr<I> implementation)
    {
        I *raw = implementation.get();
        return _provide(
            typeid(I), [raw]() -> void * { return raw; }, std::move(implementation));
    }

    // `lookup` runs at each find<I>(); it may give null.
    template<typename I>
    SeamId provide(std::function<I *()> lookup)
    {
        return _provide(typeid(I), [lookup]() -> void * { return lookup(); }, {});
    }

    // Withdraws one registration; the one made before it answers again.
    void withdraw(SeamId id);

    // Registrations made while a scope is open belong to `owner`.
    class OwnerScope {
    public:
        OwnerScope(DependencyRegistry &registry, Owner owner);
        ~OwnerScope();
        OwnerScope(const OwnerScope &) = delete;
        OwnerScope &operator=(const OwnerScope &) = delete;

    private:
        DependencyRegistry &_registry;
        std::optional<Owner> _previous;
    };

    std::vector<std::unique_ptr<QObject>> release(Owner owner);
    // Runs onClose on each object in the given order, then deletes it once
    // control returns to the event loop.
    static void dispose(std::vector<std::unique_ptr<QObject>> objects);

    int size() const { return static_cast<int>(_entries.size()); }
    // Closes and deletes every object (newest registration first).
    void clear();

private:
    using SeamLookup = std::function<void *()>;

    struct Registration {
        std::unique_ptr<QObject> instance;
        std::function<QObject *()> factory;
        bool recreatable = false;
        bool permanent = false;
        std::set<Owner> owners;
        quint64 order = 0;
    };

    struct Seam {
        SeamId id = 0;
        SeamLookup lookup;
        std::shared_ptr<void> kept;
    };

    [[noreturn]] static void _missing(std::type_index type);
    QObject *_put(std::type_index type, const std::function<QObject *()> &create);
    void _lazyPut(std::type_index type, std::function<QObject *()> factory, bool recreatable);
    QObject *_find(std::type_index type);
    bool _remove(std::type_index type);
    void _hold(Registration &registration);
    // The entry of `type`, made when missing, held by the current scope.
    Registration &_heldEntry(std::type_index type);
    SeamId _provide(std::type_index type, SeamLookup lookup, std::shared_ptr<void> kept);
    std::optional<SeamLookup> _seamLookup(std::type_index type) const;
    bool _hasSeam(std::type_index type) const;

    std::map<std::type_index, Registration> _entries;
    std::map<std::type_index, std::vector<Seam>> _seams;
    std::optional<Owner> _scope;
    quint64 _order = 0;
    SeamId _lastSeam = 0;
};

// One seam registration, withdrawn when this ends (or at reset()). Moves,
// never copies; holds a ScopedRegistration of any interface, so a list of them
// keeps a whole set of registrations.
class SeamRegistration {
public:
    SeamRegistration() = default;
    SeamRegistration(DependencyRegistry &registry, DependencyRegistry::SeamId id) : _registry(&registry), _id(id) {}
    ~SeamRegistration() { reset(); }
    SeamRegistration(SeamRegistration &&other) noexcept
        : _registry(std::exchange(other._registry, nullptr)), _id(other._id)
    {
    }
    SeamRegistration &operator=(SeamRegistration &&other) noexcept
    {
        if (this != &other) {
            reset();
            _registry = std::exchange(other._registry, nullptr);
            _id = other._id;
        }
        return *this;
    }
    SeamRegistration(const SeamRegistration &) = delete;
    SeamRegistration &operator=(const SeamRegistration &) = delete;

    void reset()
    {
        if (_registry != nullptr)
            std::exchange(_registry, nullptr)->withdraw(_id);
    }

private:
    DependencyRegistry *_registry = nullptr;
    DependencyRegistry::SeamId _id = 0;
};

// A collaborator a screen's Parts find anew at each use: a seam whose owner
// comes and goes (a controller alive only while its route is on the stack,
// the main shell's tabs) is not found once when the screen is made but asked
// each time. Made in Parts::fromRegistry (`Lookup<ShownTab>::in(registry)`),
// or over a fixed object in a test; copies freely; answers null when nothing
// is registered at that moment, so the caller keeps the seam's fallback.
template<typename T>
class Lookup {
public:
    Lookup() = default;
    explicit Lookup(std::function<T *()> find) : _find(std::move(find)) {}
    static Lookup in(DependencyRegistry &registry)
    {
        DependencyRegistry *from = &registry;
        return Lookup([from] { return from->find<T>(); });
    }
    static Lookup fixed(T *object)
    {
        return Lookup([object] { return object; });
    }
    T *operator()() const { return _find ? _find() : nullptr; }

private:
    std::function<T *()> _find;
};

// `ScopedRegistration<EventReporter> events(&fake);` registers `fake` as the
// EventReporter in the process-wide registry until the end of the scope. Also
// takes a std::shared_ptr the registry keeps alive, or a lookup.
template<typename I>
class ScopedRegistration : public SeamRegistration {
public:
    explicit ScopedRegistration(I *implementation, DependencyRegistry &registry = DependencyRegistry::instance())
        : SeamRegistration(registry, registry.provide<I>(implementation))
    {
    }
    explicit ScopedRegistration(std::shared_ptr<I> implementation,
                                DependencyRegistry &registry = DependencyRegistry::instance())
        : SeamRegistration(registry, registry.provide<I>(std::move(implementation)))
    {
    }
    explicit ScopedRegistration(std::function<I *()> lookup,
                                DependencyRegistry &registry = DependencyRegistry::instance())
        : SeamRegistration(registry, registry.provide<I>(std::move(lookup)))
    {
    }
};
