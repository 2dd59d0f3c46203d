/*
 * Tests the route navigator and the controller routes built on it. They cover the stack each jump
 * kind leaves, the notices its observers get, when controllers bound through the dependency
 * registry are made, closed and deleted as routes come and go, the view-change signal, typed route
 * arguments and back requests. They also check how controllerRoute registers and makes a
 * controller under each ControllerMaking mode. Controller lifetimes are read from the shared
 * events() list, which each such test clears first; flushDeletes runs before any check that
 * expects "delete" entries to be there.
 */
#include "routes/controller_route.h"
#include "routes/navigator.h"
#include "routes_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Every route the bench registers. "/nowhere" is not among them, which is what the unknown-name
// cases rely on.
const QStringList kRoutes{"/", "/main", "/settings", "/order", "/membership", "/login", "/a", "/b"};

// A navigator with every route of kRoutes, an observer that mirrors the stack, and a recorder that
// only sees calls made after construction.
struct NavigatorBench {
    DependencyRegistry registry;
    Navigator navigator{registry};
    NavigationStackObserver stack;
    RecordingObserver recorder;

    // An empty start leaves the stack empty, which the case of "off" to "/" on no pages relies on.
    explicit NavigatorBench(const QStringList &start = {})
    {
        for (const QString &name : kRoutes)
            navigator.addRoute(plainRoute(name));
        // The stack observer is added before the start jumps so its names follow the whole stack,
        // not just the call under test.
        navigator.addObserver(&stack);
        // Start pages use jump2Page's default kind; the expected stacks show each name ending up
        // on the stack in order.
        for (const QString &name : start)
            navigator.jump2Page(name);
        // The recorder is added last, so its calls hold only the notices of the one call each case
        // makes.
        navigator.addObserver(&recorder);
    }
};

// One fresh bench per case: the start stack is built, one call is made, then the navigator's own
// names, the observer's names, the recorded notices and the "/main" check must all agree.
TEST(Navigator, JumpKindsOnStacks)
{
    // Four of these map to a JumpType given to jump2Page; "main" and "back" call jumpToMain and
    // navBack, which take no route.
    enum class Call { to, off, offAll, until, main, back };
    // The route is left empty for "main" and "back", and observed lists the notices in the order
    // the recorder got them.
    struct Case {
        QStringList start;
        Call call;
        QString route;
        QStringList stack;
        QStringList observed;
    };
    // Traced example: start {"/", "/login"}, offAll to "/order". There is no "/main" to keep, so
    // "/order" is pushed first, then the leaving pages are removed top first ("remove /login",
    // then "remove /"), leaving {"/order"}.
    const Case cases[] = {
        // to / off: nothing on the same top, else push / replace.
        {{"/main"}, Call::to, "/settings", {"/main", "/settings"}, {"push /settings"}},
        {{"/main", "/settings"}, Call::to, "/settings", {"/main", "/settings"}, {}},
        {{"/main", "/settings"}, Call::off, "/settings", {"/main", "/settings"}, {}},
        {{"/main", "/settings"}, Call::off, "/order", {"/main", "/order"}, {"replace /settings by /order"}},
        {{"/main", "/settings"}, Call::to, "/main", {"/main", "/settings", "/main"}, {"push /main"}},
        {{}, Call::off, "/", {"/"}, {"push /"}},
        // offAll: keeps "/main" at the bottom, or clears everything without it.
        {{"/main", "/order"}, Call::offAll, "/settings", {"/main", "/settings"}, {"push /settings", "remove /order"}},
        {{"/main", "/settings"},
         Call::offAll,
         "/settings",
         {"/main", "/settings"},
         {"push /settings", "remove /settings"}},
        {{"/"}, Call::offAll, "/main", {"/main"}, {"push /main", "remove /"}},
        {{"/", "/login"}, Call::offAll, "/order", {"/order"}, {"push /order", "remove /login", "remove /"}},
        {{"/main"}, Call::offAll, "/order", {"/main", "/order"}, {"push /order"}},
        // offAll to "/main" with "/main" on the stack goes back to it: no second "/main".
        {{"/main", "/membership", "/order"}, Call::offAll, "/main", {"/main"}, {"pop /order", "pop /membership"}},
        {{"/main"}, Call::offAll, "/main", {"/main"}, {}},
        // until: pops to the named page; a name not on the stack changes nothing.
        {{"/main", "/a", "/b"}, Call::until, "/main", {"/main"}, {"pop /b", "pop /a"}},
        {{"/main", "/a", "/b"}, Call::until, "/a", {"/main", "/a"}, {"pop /b"}},
        {{"/main", "/a"}, Call::until, "/order", {"/main", "/a"}, {}},
        // jumpToMain: pops to "/main", or replaces everything by it.
        {{"/main", "/membership", "/order"}, Call::main, {}, {"/main"}, {"pop /order", "pop /membership"}},
        {{"/", "/login"}, Call::main, {}, {"/main"}, {"push /main", "remove /login", "remove /"}},
        {{"/main"}, Call::main, {}, {"/main"}, {}},
        // navBack: pops; the bottom page stays.
        {{"/main", "/settings"}, Call::back, {}, {"/main"}, {"pop /settings"}},
        {{"/main"}, Call::back, {}, {"/main"}, {}},
        // Unknown names change nothing.
        {{"/main"}, Call::to, "/nowhere", {"/main"}, {}},
        {{"/main", "/a"}, Call::offAll, "/nowhere", {"/main", "/a"}, {}},
    };
    // A new bench per case, so no stack, observer or recorder state carries from one case to the
    // next.
    for (const Case &c : cases) {
        NavigatorBench bench(c.start);
        switch (c.call) {
        case Call::to:
            bench.navigator.jump2Page(c.route, {}, JumpType::to);
            break;
        case Call::off:
            bench.navigator.jump2Page(c.route, {}, JumpType::off);
            break;
        case Call::offAll:
            bench.navigator.jump2Page(c.route, {}, JumpType::offAll);
            break;
        case Call::until:
            bench.navigator.jump2Page(c.route, {}, JumpType::until);
            break;
        case Call::main:
            bench.navigator.jumpToMain();
            break;
        case Call::back:
            bench.navigator.navBack();
            break;
        }
        // The label names the start stack and target so a failing case can be told apart; for
        // "main" and "back" the target part is empty.
        const std::string label = c.start.join(',').toStdString() + " -> " + c.route.toStdString();
        EXPECT_EQ(bench.navigator.routeNames(), c.stack) << label;
        // The observer's mirror must match the navigator's stack, so the push, replace, pop and
        // remove notices must add up to the real change.
        EXPECT_EQ(bench.stack.names(), c.stack) << label;
        EXPECT_EQ(bench.recorder.calls, c.observed) << label;
        // contains() with no argument answers whether "/main" is on the mirrored stack, checked
        // here against the expected stack.
        EXPECT_EQ(bench.stack.contains(), c.stack.contains("/main")) << label;
    }
}

// Drives the stack observer by hand with RouteRefs of an id and a name, with no navigator, to
// check how each notice edits its list.
TEST(Navigator, StackObserverKeepsOrderAndMain)
{
    NavigationStackObserver observer;
    const RouteRef splash{1, "/"}, main{2, "/main"}, order{3, "/order"}, settings{4, "/settings"};
    observer.didReplace(splash, std::nullopt); // no old route: appended
    EXPECT_EQ(observer.names(), QStringList({"/"}));
    // A replace puts the new route where the old one was, so "/" becomes "/main" rather than being
    // added after it.
    observer.didReplace(main, splash);
    EXPECT_EQ(observer.names(), QStringList({"/main"}));
    observer.didPush(order, main);
    observer.didPush(settings, order);
    // A remove takes out a route below the top ("/order" under "/settings"), not only the top one.
    observer.didRemove(order, main);
    EXPECT_EQ(observer.names(), QStringList({"/main", "/settings"}));
    observer.didPop(settings, main);
    EXPECT_TRUE(observer.contains()); // "/main" at the bottom after a push and a pop
    // Popping the last route with no route below empties the list, and with it the "/main" answer.
    observer.didPop(main, std::nullopt);
    EXPECT_FALSE(observer.contains());
}

// Controllers registered by a route's binding live while that route is on the stack and are closed
// and deleted when it leaves; the lower route's controllers are not touched.
TEST(Navigator, BindingsLiveWhileTheirRouteIsOnTheStack)
{
    // events() is shared by every test in this file, so it is cleared before counting.
    events().clear();
    DependencyRegistry registry;
    Navigator navigator(registry);
    navigator.addRoute(plainRoute("/main", [](const RouteContext &c) {
        // put makes the controller during the binding, which is why "new" and "init" show up right
        // after the push.
        c.registry.put<ControllerA>([] { return new ControllerA; });
        // The true flag marks the lazy factory re-creatable: it stays registered after the
        // controller is removed, as checked further down.
        c.registry.lazyPut<ControllerB>([] { return new ControllerB; }, true);
    }));
    navigator.addRoute(plainRoute("/detail", [](const RouteContext &c) {
        c.registry.put<ControllerC>([] { return new ControllerC; });
        c.registry.lazyPut<ControllerD>([] { return new ControllerD; });
    }));

    navigator.jump2Page("/main");
    EXPECT_EQ(events(), QStringList({"new 1", "init 1"}));
    EXPECT_TRUE(registry.isRegistered<ControllerB>());
    EXPECT_FALSE(registry.isCreated<ControllerB>()); // lazy: not before the first find

    navigator.jump2Page("/detail");
    // Finding the lazy controller makes it, so popping "/detail" has two live controllers to
    // close.
    ASSERT_NE(registry.find<ControllerD>(), nullptr);
    events().clear();
    navigator.navBack();
    // Deletion is deferred, so the "delete" entries only show after flushDeletes; the list expects
    // both closes before both deletes.
    flushDeletes();
    // The popped route's controllers are closed and deleted, newest registration first.
    EXPECT_EQ(events(), QStringList({"close 4", "close 3", "delete 4", "delete 3"}));
    EXPECT_FALSE(registry.isRegistered<ControllerC>());
    EXPECT_FALSE(registry.isRegistered<ControllerD>());
    EXPECT_EQ(registry.find<ControllerC>(), nullptr);
    EXPECT_NE(registry.find<ControllerA>(), nullptr); // "/main" stays

    // A re-creatable controller removed explicitly comes back on the next find.
    ControllerB *first = registry.find<ControllerB>();
    ASSERT_NE(first, nullptr);
    events().clear();
    // remove deletes the made controller but keeps the re-creatable factory, so the next find
    // makes a fresh one ("new 2", "init 2").
    EXPECT_TRUE(registry.remove<ControllerB>());
    flushDeletes();
    EXPECT_EQ(events(), QStringList({"close 2", "delete 2"}));
    EXPECT_TRUE(registry.isRegistered<ControllerB>());
    events().clear();
    EXPECT_NE(registry.find<ControllerB>(), nullptr);
    EXPECT_EQ(events(), QStringList({"new 2", "init 2"}));
}

// jumpToMain pops both "/refundDetail" and "/settings"; the two lazy registrations differ only in
// the re-creatable flag, which decides whether the factory survives the pop.
TEST(Navigator, ReCreatableLazyControllerOfAPoppedRoute)
{
    events().clear();
    DependencyRegistry registry;
    Navigator navigator(registry);
    navigator.addRoute(plainRoute("/main"));
    navigator.addRoute(plainRoute("/settings", [](const RouteContext &c) {
        c.registry.lazyPut<ControllerA>([] { return new ControllerA; }, true);
    }));
    navigator.addRoute(plainRoute("/refundDetail", [](const RouteContext &c) {
        c.registry.lazyPut<ControllerB>([] { return new ControllerB; }, false);
    }));
    navigator.jump2Page("/main");
    navigator.jump2Page("/settings");
    navigator.jump2Page("/refundDetail");
    // Both controllers are made before the pop so the pop has something to delete in each case.
    ASSERT_NE(registry.find<ControllerA>(), nullptr);
    ASSERT_NE(registry.find<ControllerB>(), nullptr);
    navigator.jumpToMain();
    flushDeletes();
    EXPECT_TRUE(events().contains("delete 1"));
    EXPECT_TRUE(events().contains("delete 2"));
    // Re-creatable: the factory stays and makes a new one; not re-creatable: gone.
    EXPECT_TRUE(registry.isRegistered<ControllerA>());
    EXPECT_FALSE(registry.isCreated<ControllerA>());
    EXPECT_NE(registry.find<ControllerA>(), nullptr);
    EXPECT_FALSE(registry.isRegistered<ControllerB>());
    EXPECT_EQ(registry.find<ControllerB>(), nullptr);
}

// "/a" is on the stack twice; its binding's controller is made once and shared, and it lives until
// the lower "/a" leaves too.
TEST(Navigator, SameRouteTwiceSharesItsControllerUntilTheLastLeaves)
{
    events().clear();
    DependencyRegistry registry;
    Navigator navigator(registry);
    navigator.addRoute(plainRoute("/main"));
    navigator.addRoute(plainRoute("/b"));
    navigator.addRoute(
        plainRoute("/a", [](const RouteContext &c) { c.registry.put<ControllerA>([] { return new ControllerA; }); }));
    // Stack after these jumps: "/main", "/a", "/b", "/a".
    for (const char *name : {"/main", "/a", "/b", "/a"})
        navigator.jump2Page(name);
    EXPECT_EQ(events().count("new 1"), 1);
    // These two pops take off the upper "/a" and "/b"; the lower "/a" still holds the controller,
    // so there is no close.
    navigator.navBack();
    navigator.navBack();
    flushDeletes();
    EXPECT_FALSE(events().contains("close 1")); // the lower "/a" still holds it
    EXPECT_NE(registry.find<ControllerA>(), nullptr);
    navigator.navBack();
    flushDeletes();
    EXPECT_TRUE(events().contains("delete 1"));
    EXPECT_FALSE(registry.isRegistered<ControllerA>());
}

// offAll from "/main", "/b", "/c" to "/d" keeps "/main" at the bottom, closes "/c" then "/b", and
// only then runs "/d"'s binding.
TEST(Navigator, OffAllClosesEveryLeavingRouteTopFirst)
{
    events().clear();
    DependencyRegistry registry;
    Navigator navigator(registry);
    navigator.addRoute(plainRoute(
        "/main", [](const RouteContext &c) { c.registry.put<ControllerA>([] { return new ControllerA; }); }));
    navigator.addRoute(
        plainRoute("/b", [](const RouteContext &c) { c.registry.put<ControllerB>([] { return new ControllerB; }); }));
    navigator.addRoute(
        plainRoute("/c", [](const RouteContext &c) { c.registry.put<ControllerC>([] { return new ControllerC; }); }));
    navigator.addRoute(
        plainRoute("/d", [](const RouteContext &c) { c.registry.put<ControllerD>([] { return new ControllerD; }); }));
    for (const char *name : {"/main", "/b", "/c"})
        navigator.jump2Page(name);
    events().clear();
    navigator.jump2Page("/d", {}, JumpType::offAll);
    // The deletions of the leaving controllers come after "/d"'s "new" and "init" because deletion
    // waits for flushDeletes.
    flushDeletes();
    // The leaving routes close before the new one's binding runs; "/main" keeps its controller.
    EXPECT_EQ(events(), QStringList({"close 3", "close 2", "new 4", "init 4", "delete 3", "delete 2"}));
    EXPECT_NE(registry.find<ControllerA>(), nullptr);
}

// Once a view is attached, a popped route's controllers leave the registry at once but are deleted
// only after pageGone reports the page's entry has left the view.
TEST(Navigator, WithAViewControllersWaitUntilTheirPageIsGone)
{
    events().clear();
    DependencyRegistry registry;
    Navigator navigator(registry);
    navigator.addRoute(plainRoute("/main"));
    navigator.addRoute(
        plainRoute("/a", [](const RouteContext &c) { c.registry.put<ControllerA>([] { return new ControllerA; }); }));
    QList<QVariantList> changes;
    // Each viewChange is recorded as keep, the page's entryId, animated and duration, to check
    // what the view is told per change.
    QObject::connect(&navigator, &Navigator::viewChange, &navigator,
                     [&](int keep, const QVariantMap &page, bool animated, int duration) {
                         changes.append({keep, page.value("entryId"), animated, duration});
                     });
    navigator.attachView();
    navigator.jump2Page("/main");
    navigator.jump2Page("/a");
    // The entry id of "/a" is read before the pop; afterwards the current entry is "/main".
    const int entry = static_cast<int>(*navigator.currentEntryId());
    navigator.navBack();
    flushDeletes();
    EXPECT_FALSE(registry.isRegistered<ControllerA>()); // released at once
    EXPECT_FALSE(events().contains("close 1"));         // but alive while the page slides out
    navigator.pageGone(entry);
    // Events are processed before the flush, so work queued by pageGone runs before the deletion
    // check.
    QCoreApplication::processEvents();
    flushDeletes();
    EXPECT_TRUE(events().contains("delete 1"));
    navigator.detachView();

    // Three changes: the push of "/main", the push of "/a" and the pop back to "/main".
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[1], QVariantList({1, entry, true, 420}));      // pushed above "/main", sliding in
    EXPECT_EQ(changes[2], QVariantList({1, QVariant(), true, 420})); // back to one page
}

// A plain struct carried through QVariant, holding a callback, to show that route arguments keep
// their type and callables.
struct PaymentArgs {
    QString orderId;
    std::function<void(int)> onDone;
};

// routeArgument<T> returns the argument as T when the QVariant holds a T, and no value otherwise.
TEST(Navigator, ArgumentsCarryTypedModelsAndCallbacks)
{
    DependencyRegistry registry;
    Navigator navigator(registry);
    QString seenInBinding;
    navigator.addRoute(plainRoute("/order", [&](const RouteContext &c) {
        if (auto args = routeArgument<PaymentArgs>(c.arguments))
            seenInBinding = args->orderId;
    }));
    int done = 0;
    // The binding sees the arguments of the push, and the callback stays callable through the
    // navigator's stored copy.
    navigator.jump2Page("/order", QVariant::fromValue(PaymentArgs{"A-17", [&done](int code) { done = code; }}));
    EXPECT_EQ(seenInBinding, "A-17");
    auto args = routeArgument<PaymentArgs>(navigator.currentArguments());
    ASSERT_TRUE(args.has_value());
    args->onDone(3);
    EXPECT_EQ(done, 3);
    // Asking for the wrong type gives no value rather than a converted one.
    EXPECT_FALSE(routeArgument<QString>(navigator.currentArguments()).has_value());
    // offAll to the same route replaces the stored arguments with the new map.
    navigator.jump2Page("/order", QVariantMap{{"id", 5}}, JumpType::offAll);
    EXPECT_EQ(routeArgument<QVariantMap>(navigator.currentArguments())->value("id"), 5);
}

// A route whose transition is none is shown without animation; pushes and pops of other routes
// still animate.
TEST(Navigator, MainRouteWithoutTransition)
{
    DependencyRegistry registry;
    Navigator navigator(registry);
    RouteDefinition main = plainRoute("/main");
    main.transition = RouteDefinition::Transition::none;
    navigator.addRoute(main);
    navigator.addRoute(plainRoute("/a"));
    QList<bool> animated;
    QObject::connect(&navigator, &Navigator::viewChange, &navigator,
                     [&](int, const QVariantMap &, bool a, int) { animated.append(a); });
    navigator.jump2Page("/a");
    // "/main" is not on the stack here, so offAll pushes it, and that change is the one recorded
    // as not animated.
    navigator.jump2Page("/main", {}, JumpType::offAll);
    navigator.jump2Page("/a");
    // The pop leaves "/a", whose transition is the default, so it is animated even though "/main"
    // is not.
    navigator.navBack();
    EXPECT_EQ(animated, QList<bool>({true, false, true, true}));
}

// A back handler whose allowsPop answers with allow and which counts each refused pop.
class Refusing : public QObject, public RouteBackHandler {
public:
    bool allow = false;
    int refused = 0;
    bool allowsPop() const override { return allow; }
    void onPopRefused() override { ++refused; }
};

// A back request asks the interceptor first, then the top page's handler; only when both let it
// through does the top page pop, and the bottom page never pops.
TEST(Navigator, BackRequestsAskTheTopPageAndTheInterceptorFirst)
{
    NavigatorBench bench({"/main", "/a"});
    Refusing handler;
    // The handler is tied to the entry of "/a", the current top.
    bench.navigator.addBackHandler(*bench.navigator.currentEntryId(), &handler);
    bench.navigator.handleBackRequest();
    EXPECT_EQ(bench.navigator.routeNames(), QStringList({"/main", "/a"}));
    EXPECT_EQ(handler.refused, 1);

    bool intercept = true;
    bench.navigator.setBackInterceptor([&intercept] { return intercept; });
    handler.allow = true;
    // The interceptor answers true, so the request stops there even though the handler now allows
    // the pop.
    bench.navigator.handleBackRequest(); // a dialog took it
    EXPECT_EQ(bench.navigator.depth(), 2);
    intercept = false;
    bench.navigator.handleBackRequest();
    EXPECT_EQ(bench.navigator.routeNames(), QStringList({"/main"}));
    // With one page left the request changes nothing.
    bench.navigator.handleBackRequest(); // the bottom page stays
    EXPECT_EQ(bench.navigator.depth(), 1);
}

// A page's controller made without arguments; it records when it is made.
class PlainController : public QObject {
    Q_OBJECT
public:
    // Each construction adds one "made" entry, so the tests can count how often the controller is
    // made.
    PlainController() { events().append(QStringLiteral("made")); }
};

// A controller made from its route's arguments.
class TakesArguments : public QObject {
    Q_OBJECT
public:
    // controllerRoute hands such a controller the arguments of its route's push.
    explicit TakesArguments(const QVariant &arguments) : arguments(arguments) {}
    QVariant arguments;
};

// For each making mode, checks that the binding registers the controller, whether it makes it at
// once, that the page's only property is that controller, and whether removal lets it be made
// again.
TEST(ControllerRoute, RegistersItsControllerAsItsMakingSaysAndHandsItToThePage)
{
    struct Case {
        const char *name;
        ControllerMaking making;
        bool madeByTheBinding;
        bool madeAgainAfterRemoval;
    };
    const Case cases[] = {
        {"at push", ControllerMaking::atPush, true, false},
        {"at the first find", ControllerMaking::atFirstFind, false, false},
        {"at the first find, recreatable", ControllerMaking::atFirstFindRecreatable, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events().clear();
        DependencyRegistry registry;
        const RouteDefinition route =
            controllerRoute<PlainController>("/a", QStringLiteral("qrc:/Pages/A.qml"), c.making);
        EXPECT_EQ(route.name, QStringLiteral("/a"));
        EXPECT_EQ(route.page, QUrl(QStringLiteral("qrc:/Pages/A.qml")));
        // controllerRoute gives its routes the right-to-left transition when none is asked for.
        EXPECT_EQ(route.transition, RouteDefinition::Transition::rightToLeft);
        // A context built by hand with empty arguments, so the binding and page properties can be
        // called without a navigator.
        const RouteContext context{registry, route.name, QVariant()};
        route.binding(context);
        EXPECT_TRUE(registry.isRegistered<PlainController>());
        EXPECT_EQ(events().contains(QStringLiteral("made")), c.madeByTheBinding);

        // The page's one property: the controller, made by now at the latest.
        const QVariantMap properties = route.pageProperties(context);
        ASSERT_EQ(properties.keys(), QStringList{QStringLiteral("controller")});
        auto *controller = properties.value(QStringLiteral("controller")).value<PlainController *>();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller, registry.find<PlainController>());
        EXPECT_EQ(events().count(QStringLiteral("made")), 1);

        // Only the re-creatable mode keeps its factory after removal, giving a second "made" on
        // the next find.
        registry.remove<PlainController>();
        EXPECT_EQ(registry.find<PlainController>() != nullptr, c.madeAgainAfterRemoval);
        EXPECT_EQ(events().count(QStringLiteral("made")), c.madeAgainAfterRemoval ? 2 : 1);
    }
}

// The controller made for "/detail" holds the exact map passed to the push.
TEST(ControllerRoute, AControllerThatTakesArgumentsGetsThoseOfItsPush)
{
    DependencyRegistry registry;
    Navigator navigator(registry);
    navigator.addRoute(plainRoute("/main"));
    navigator.addRoute(controllerRoute<TakesArguments>("/detail", QStringLiteral("qrc:/Pages/Detail.qml")));
    navigator.jump2Page("/main");
    const QVariantMap arguments{{QStringLiteral("id"), 7}};
    navigator.jump2Page("/detail", arguments);
    TakesArguments *controller = registry.find<TakesArguments>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->arguments, QVariant(arguments));
}

// What the controllers below find in the registry.
struct Collaborator {
    // A plain value the controllers below look up in the registry.
    int id = 0;
};

// A controller that takes its parts and its route's arguments.
class TakesParts : public QObject {
    Q_OBJECT
public:
    // Parts built from the registry with a pointer that is null when no Collaborator is
    // registered, so making the controller never depends on it.
    struct Parts {
        Collaborator *collaborator = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry) { return Parts{registry.find<Collaborator>()}; }
    };
    TakesParts(Parts parts, const QVariant &arguments) : parts(parts), arguments(arguments) {}
    Parts parts;
    QVariant arguments;
};

// A controller that cannot be made without its collaborator.
class NeedsParts : public QObject {
    Q_OBJECT
public:
    // Parts hold a reference, so fromRegistry returns no value when no Collaborator is registered
    // and no controller can be made.
    struct Parts {
        Collaborator &collaborator;
        static std::optional<Parts> fromRegistry(DependencyRegistry &registry)
        {
            if (Collaborator *collaborator = registry.find<Collaborator>())
                return Parts{*collaborator};
            return std::nullopt;
        }
    };
    explicit NeedsParts(Parts parts) : collaborator(parts.collaborator) {}
    Collaborator &collaborator;
};

// A controller with parts gets them from the registry at the time it is made, along with the
// push's arguments.
TEST(ControllerRoute, AControllerWithPartsGetsThemFromTheRegistryAndItsPushArguments)
{
    Collaborator collaborator{7};
    DependencyRegistry registry;
    Navigator navigator(registry);
    navigator.addRoute(plainRoute("/main"));
    navigator.addRoute(controllerRoute<TakesParts>("/detail", QStringLiteral("qrc:/Pages/Detail.qml")));
    navigator.jump2Page("/main");
    const QVariantMap arguments{{QStringLiteral("id"), 7}};
    {
        // A part the registry lacks is left empty: the controller is made.
        navigator.jump2Page("/detail", arguments);
        TakesParts *controller = registry.find<TakesParts>();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->parts.collaborator, nullptr);
        EXPECT_EQ(controller->arguments, QVariant(arguments));
        // The pop removes this controller, so the next push makes a new one that sees the
        // registration below.
        navigator.navBack();
    }
    // The Collaborator is registered for the rest of the test.
    ScopedRegistration<Collaborator> registration(&collaborator, registry);
    navigator.jump2Page("/detail", arguments);
    TakesParts *controller = registry.find<TakesParts>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->parts.collaborator, &collaborator);
    EXPECT_EQ(controller->arguments, QVariant(arguments));
}

// For a controller whose parts can be missing, the registration depends on the mode, and the
// controller exists only if its parts are found when it is made.
TEST(ControllerRoute, AControllerWhosePartsAreMissingIsNoneAndItsPartsAreFoundWhenItIsMade)
{
    enum class Registered { never, beforeThePush, afterThePush };
    struct Case {
        const char *name;
        ControllerMaking making;
        Registered collaborator;
        bool registered;
        bool made;
    };
    // At push the parts are looked up during the binding, so a collaborator registered later is
    // too late and nothing is registered; the lazy modes look them up when the page properties are
    // asked for.
    const Case cases[] = {
        {"at push", ControllerMaking::atPush, Registered::beforeThePush, true, true},
        {"at push, none", ControllerMaking::atPush, Registered::never, false, false},
        {"at push, too late", ControllerMaking::atPush, Registered::afterThePush, false, false},
        {"at the first find", ControllerMaking::atFirstFind, Registered::beforeThePush, true, true},
        {"at the first find, none", ControllerMaking::atFirstFind, Registered::never, true, false},
        {"at the first find, in time", ControllerMaking::atFirstFind, Registered::afterThePush, true, true},
        {"recreatable, none", ControllerMaking::atFirstFindRecreatable, Registered::never, true, false},
        {"recreatable, in time", ControllerMaking::atFirstFindRecreatable, Registered::afterThePush, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Collaborator collaborator{1};
        DependencyRegistry registry;
        std::optional<ScopedRegistration<Collaborator>> registration;
        const RouteDefinition route = controllerRoute<NeedsParts>("/a", QStringLiteral("qrc:/Pages/A.qml"), c.making);
        const RouteContext context{registry, route.name, QVariant()};
        // Registering before the binding makes the parts available when the binding runs.
        if (c.collaborator == Registered::beforeThePush)
            registration.emplace(&collaborator, registry);
        route.binding(context);
        if (c.collaborator == Registered::afterThePush)
            registration.emplace(&collaborator, registry);
        EXPECT_EQ(registry.isRegistered<NeedsParts>(), c.registered);
        // The page properties are where a lazy controller gets made, so this is where its parts
        // are looked up.
        auto *controller = route.pageProperties(context).value(QStringLiteral("controller")).value<NeedsParts *>();
        EXPECT_EQ(controller != nullptr, c.made);
        if (controller != nullptr) {
            // The controller holds the registered Collaborator itself, not a copy.
            EXPECT_EQ(&controller->collaborator, &collaborator);
        }
    }
}

// The text forms of jump kinds are "JumpType." followed by the kind's name.
TEST(Navigator, TextForms)
{
    EXPECT_EQ(toString(JumpType::to), "JumpType.to");
    EXPECT_EQ(toString(JumpType::offAll), "JumpType.offAll");
    EXPECT_EQ(toString(JumpType::until), "JumpType.until");
}

} // namespace

#include "navigator_test.moc"
