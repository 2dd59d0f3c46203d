#pragma once

// DependencyRegistry: controllers and stores found by type.
//
//  - put<T>(create): registers at once (creates the object now when T is not
//    registered yet) and runs its onInit hook;
//  - lazyPut<T>(factory, fenix): registers a factory; the object is created at
//    the first find<T>(). With `fenix` (re-creatable) the factory stays after
//    the object was deleted, so a later find<T>() creates a new one;
//  - find<T>(): the object, created on demand; null when T is not registered;
//  - remove<T>(): deletes the object (onClose first); a re-creatable factory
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
// through the registry and onClose() before they are deleted. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <typeindex>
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
    void lazyPut(std::function<T *()> factory, bool fenix = false)
    {
        _lazyPut(typeid(T), [factory] { return static_cast<QObject *>(factory()); }, fenix);
    }

    template<typename T>
    T *find()
    {
        return static_cast<T *>(_find(typeid(T)));
    }

    template<typename T>
    bool isRegistered() const
    {
        return _entries.count(typeid(T)) != 0;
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
    // Closes and deletes everything (newest registration first).
    void clear();

private:
    struct Registration {
        std::unique_ptr<QObject> instance;
        std::function<QObject *()> factory;
        bool fenix = false;
        bool permanent = false;
        std::set<Owner> owners;
        quint64 order = 0;
    };

    QObject *_put(std::type_index type, const std::function<QObject *()> &create);
    void _lazyPut(std::type_index type, std::function<QObject *()> factory, bool fenix);
    QObject *_find(std::type_index type);
    bool _remove(std::type_index type);
    void _hold(Registration &registration);

    std::map<std::type_index, Registration> _entries;
    std::optional<Owner> _scope;
    quint64 _order = 0;
};
