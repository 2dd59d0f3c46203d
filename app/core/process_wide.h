#pragma once

// ProcessWide<T>: the one process-wide instance of a service, swappable by
// tests. The instance is made by the default factory when the slot is first
// reached; use() installs another (null: a new default one) and gives the
// previous one back, so a test can put it back when it ends. Each service
// keeps its slot as a function-local static in its own .cpp.
// Main thread only.

#include <memory>

template<typename T>
class ProcessWide {
public:
    using Factory = std::shared_ptr<T> (*)();

    explicit ProcessWide(Factory makeDefault = &makeShared) : _makeDefault(makeDefault), _instance(makeDefault()) {}

    T &operator*() const { return *_instance; }
    const std::shared_ptr<T> &shared() const { return _instance; }

    std::shared_ptr<T> use(std::shared_ptr<T> next)
    {
        auto previous = std::move(_instance);
        _instance = next ? std::move(next) : _makeDefault();
        return previous;
    }

    void install(std::shared_ptr<T> next) { _instance = std::move(next); }

private:
    static std::shared_ptr<T> makeShared() { return std::make_shared<T>(); }

    Factory _makeDefault;
    std::shared_ptr<T> _instance;
};
