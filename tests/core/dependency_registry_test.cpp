// Seams in the dependency registry: an interface found by type, the newest
// registration answering, each withdrawn on its own, lookups that may find no
// owner at the moment, and registrations the registry keeps alive.

#include "core/dependency_registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Greeter {
public:
    virtual ~Greeter() = default;
    virtual QString greet() const = 0;
};

class FixedGreeter : public Greeter {
public:
    explicit FixedGreeter(QString text, int *destroyed = nullptr) : _text(std::move(text)), _destroyed(destroyed) {}
    ~FixedGreeter() override
    {
        if (_destroyed != nullptr)
            ++*_destroyed;
    }
    QString greet() const override { return _text; }

private:
    QString _text;
    int *_destroyed;
};

class Owner : public QObject, public Greeter {
public:
    QString greet() const override { return QStringLiteral("owner"); }
};

QString greeting(DependencyRegistry &registry)
{
    Greeter *greeter = registry.find<Greeter>();
    return greeter == nullptr ? QStringLiteral("none") : greeter->greet();
}

TEST(DependencyRegistrySeams, TheNewestRegistrationAnswersUntilItIsWithdrawn)
{
    DependencyRegistry registry;
    FixedGreeter first(QStringLiteral("first"));
    FixedGreeter second(QStringLiteral("second"));
    EXPECT_EQ(greeting(registry), QStringLiteral("none"));
    EXPECT_FALSE(registry.isRegistered<Greeter>());

    const auto a = registry.provide<Greeter>(&first);
    const auto b = registry.provide<Greeter>(&second);
    EXPECT_TRUE(registry.isRegistered<Greeter>());
    EXPECT_EQ(greeting(registry), QStringLiteral("second"));

    // Withdrawn out of order: the newest left answers.
    registry.withdraw(a);
    EXPECT_EQ(greeting(registry), QStringLiteral("second"));
    registry.withdraw(b);
    EXPECT_EQ(greeting(registry), QStringLiteral("none"));
    EXPECT_FALSE(registry.isRegistered<Greeter>());
    registry.withdraw(b); // a second time: nothing happens
}

TEST(DependencyRegistrySeams, ALookupFollowsItsOwnerAndMayFindNone)
{
    DependencyRegistry registry;
    std::function<Greeter *()> lookup = [&registry]() -> Greeter * { return registry.find<Owner>(); };
    ScopedRegistration<Greeter> scoped(lookup, registry);
    // Registered, but no owner now: callers take their fallback.
    EXPECT_TRUE(registry.isRegistered<Greeter>());
    EXPECT_EQ(greeting(registry), QStringLiteral("none"));

    std::function<Owner *()> create = [] { return new Owner; };
    registry.lazyPut<Owner>(create);
    EXPECT_EQ(greeting(registry), QStringLiteral("owner")); // the lookup made it
    EXPECT_TRUE(registry.isCreated<Owner>());
    registry.remove<Owner>();
    EXPECT_EQ(greeting(registry), QStringLiteral("none"));
}

TEST(DependencyRegistrySeams, ScopesPutThePreviousBackAndKeepWhatTheyOwn)
{
    DependencyRegistry registry;
    int destroyed = 0;
    FixedGreeter outer(QStringLiteral("outer"));
    ScopedRegistration<Greeter> outerScope(&outer, registry);
    {
        ScopedRegistration<Greeter> inner(std::make_shared<FixedGreeter>(QStringLiteral("kept"), &destroyed), registry);
        EXPECT_EQ(greeting(registry), QStringLiteral("kept"));
        // A moved registration is withdrawn once, by its new holder.
        std::vector<SeamRegistration> held;
        held.push_back(std::move(inner));
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(greeting(registry), QStringLiteral("kept"));
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(greeting(registry), QStringLiteral("outer"));

    // clear() deletes the registry's objects; seams belong to their scopes.
    registry.clear();
    EXPECT_EQ(greeting(registry), QStringLiteral("outer"));
    outerScope.reset();
    EXPECT_EQ(greeting(registry), QStringLiteral("none"));
}

} // namespace
