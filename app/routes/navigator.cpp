/*
 * Keeps the page stack as entries, each with a fresh id that owns whatever its route binding
 * registered. jump2Page and jumpToMain work out how many entries to keep and call _push, while
 * navBack, reset and until call _removeFrom; both release the removed entries from the registry,
 * tell every observer, and emit viewChange and stackChanged for the view. While a view is
 * attached, released objects wait in _pendingDisposal until pageGone or detachView disposes them,
 * so a controller outlives its page. Back requests go to the interceptor first, then to the top
 * entry's back handlers.
 */
#include "routes/navigator.h"

#include "routes/route_names.h"
#include "utils/log.h"

#include <QJSEngine>
#include <QMetaObject>

#include <algorithm>

Navigator::Navigator(DependencyRegistry &registry, QObject *parent) : QObject(parent), _registry(registry) {}

Navigator::~Navigator()
{
    // Released from the top down, newest entry first, then whatever was still waiting for its
    // page.
    for (auto it = _stack.rbegin(); it != _stack.rend(); ++it)
        DependencyRegistry::dispose(_registry.release(it->id));
    for (auto &[id, objects] : _pendingDisposal)
        DependencyRegistry::dispose(std::move(objects));
}

Navigator &Navigator::instance()
{
    return DependencyRegistry::instance().required<Navigator>();
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *)
{
    Navigator *navigator = &instance();
    // So the JS engine does not take ownership of the instance it is handed and delete it.
    QJSEngine::setObjectOwnership(navigator, QJSEngine::CppOwnership);
    return navigator;
}

void Navigator::addRoute(RouteDefinition route)
{
    const QString name = route.name;
    // Adding a name again replaces its earlier definition.
    _routes.insert_or_assign(name, std::move(route));
}

bool Navigator::hasRoute(const QString &name) const
{
    return _routes.count(name) != 0;
}

void Navigator::addObserver(NavigatorObserver *observer, NavigatorObserver *before)
{
    // A duplicate observer is ignored; when `before` is not registered, find gives end and the
    // observer is appended.
    if (std::find(_observers.begin(), _observers.end(), observer) != _observers.end())
        return;
    _observers.insert(std::find(_observers.begin(), _observers.end(), before), observer);
}

void Navigator::removeObserver(NavigatorObserver *observer)
{
    _observers.erase(std::remove(_observers.begin(), _observers.end(), observer), _observers.end());
}

const RouteDefinition *Navigator::_route(const QString &name) const
{
    auto it = _routes.find(name);
    return it == _routes.end() ? nullptr : &it->second;
}

std::optional<qsizetype> Navigator::_indexOf(const QString &name, bool topmost) const
{
    const qsizetype count = static_cast<qsizetype>(_stack.size());
    for (qsizetype i = 0; i < count; ++i) {
        // With topmost the scan runs from the top, else from the bottom; the first match is
        // returned.
        const qsizetype at = topmost ? count - 1 - i : i;
        if (_stack[at].name == name)
            return at;
    }
    return std::nullopt;
}

void Navigator::jump2Page(const QString &route, const QVariant &arguments, JumpType type)
{
    if (type == JumpType::until) {
        const auto at = _indexOf(route);
        if (!at) {
            // Popping everything would leave no page at all.
            Log::e(QStringLiteral("[Navigator] 页面不在栈中: ") + route);
            return;
        }
        // Keeps the named page and pops everything above it; e.g. [/, /main, A, B] until "/main"
        // gives from 2, popping B, then A.
        _removeFrom(*at + 1, true);
        return;
    }
    const RouteDefinition *definition = _route(route);
    if (definition == nullptr) {
        Log::e(QStringLiteral("[Navigator] 未注册的路由: ") + route);
        return;
    }
    const qsizetype count = static_cast<qsizetype>(_stack.size());
    switch (type) {
    case JumpType::to:
        // Pushing the page already on top does nothing.
        if (currentRoute() == route)
            return;
        _push(*definition, arguments, count, false);
        return;
    case JumpType::off:
        if (currentRoute() == route)
            return;
        // Keeps all but the top, so it is replaced; on an empty stack nothing is removed and
        // observers see a push.
        _push(*definition, arguments, count == 0 ? 0 : count - 1, count > 0);
        return;
    case JumpType::offAll: {
        const auto mainAt = _indexOf(RouteNames::main);
        // An offAll to "/main" while it is on the stack pops down to it instead of making a second
        // one; otherwise everything above "/main" goes, e.g. [/main, A, B] offAll C keeps 1 and
        // gives [/main, C].
        if (route == RouteNames::main && mainAt) {
            jumpToMain();
            return;
        }
        _push(*definition, arguments, mainAt ? *mainAt + 1 : 0, false);
        return;
    }
    // Handled before the route lookup.
    case JumpType::until:
        return;
    }
}

void Navigator::jumpToMain()
{
    if (const auto mainAt = _indexOf(RouteNames::main)) {
        // Pops down to an existing "/main"; otherwise "/main" is pushed with nothing kept.
        _removeFrom(*mainAt + 1, true);
        return;
    }
    const RouteDefinition *main = _route(RouteNames::main);
    if (main == nullptr) {
        Log::e(QStringLiteral("[Navigator] 未注册的路由: ") + RouteNames::main);
        return;
    }
    _push(*main, {}, 0, false);
}

void Navigator::navBack(const QVariant &result)
{
    // The result goes nowhere: no navigation waits for a page's result.
    Q_UNUSED(result);
    // The last page is never popped.
    if (_stack.size() < 2)
        return;
    _removeFrom(static_cast<qsizetype>(_stack.size()) - 1, true);
}

void Navigator::closeEntry(quint64 entryId, const QVariant &result)
{
    // Only the top entry can close itself; an id below the top or already gone is ignored.
    if (!_stack.empty() && _stack.back().id == entryId)
        navBack(result);
}

void Navigator::reset()
{
    if (_stack.empty())
        return;
    // Reported as removals, not pops, so the view plays no pop transition.
    _removeFrom(0, false);
}

Navigator::Entry Navigator::_makeEntry(const RouteDefinition &route, const QVariant &arguments)
{
    // Ids start at 1 and only grow, so an id is never reused for another entry.
    Entry entry{++_nextId, route.name, arguments, &route};
    if (route.binding) {
        // The scope makes everything the binding registers belong to entry.id, which _releaseEntry
        // later hands back.
        DependencyRegistry::OwnerScope scope(_registry, entry.id);
        route.binding(RouteContext{_registry, route.name, arguments});
    }
    return entry;
}

QVariantMap Navigator::_pageOf(const Entry &entry)
{
    QVariantMap properties;
    if (entry.route->pageProperties)
        properties = entry.route->pageProperties(RouteContext{_registry, entry.name, entry.arguments});
    return QVariantMap{{QStringLiteral("entryId"), static_cast<int>(entry.id)},
                       {QStringLiteral("pageSource"), entry.route->page},
                       {QStringLiteral("pageProperties"), properties}};
}

void Navigator::_push(const RouteDefinition &route, const QVariant &arguments, qsizetype keep, bool asReplace)
{
    // Removed entries are released before the new binding runs, so a controller type held only by
    // them is made anew for the new entry.
    std::vector<Entry> removed(_stack.begin() + keep, _stack.end());
    const std::optional<RouteRef> previousTop = _stack.empty() ? std::nullopt : std::optional(_ref(_stack.back()));
    _stack.erase(_stack.begin() + keep, _stack.end());
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        _releaseEntry(*it);

    const Entry entry = _makeEntry(route, arguments);
    _stack.push_back(entry);

    // Observers see a replace only for a one-entry replacement; otherwise a push, then a remove
    // for each dropped entry, newest first.
    if (asReplace && removed.size() == 1) {
        for (NavigatorObserver *observer : _observers)
            observer->didReplace(_ref(entry), _ref(removed.front()));
    } else {
        for (NavigatorObserver *observer : _observers)
            observer->didPush(_ref(entry), previousTop);
        for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
            for (NavigatorObserver *observer : _observers)
                observer->didRemove(_ref(*it), _ref(entry));
        }
    }
    // The view drops its pages from index `keep`, adds this page, and animates only when the route
    // has a transition.
    emit viewChange(static_cast<int>(keep), _pageOf(entry), route.transition != RouteDefinition::Transition::none,
                    static_cast<int>(route.duration.count()));
    emit stackChanged();
}

void Navigator::_removeFrom(qsizetype from, bool asPop)
{
    if (from >= static_cast<qsizetype>(_stack.size()))
        return;
    // Kept so the transition is chosen by the page that leaves from the top.
    const Entry top = _stack.back();
    while (static_cast<qsizetype>(_stack.size()) > from) {
        const Entry entry = _stack.back();
        _stack.pop_back();
        _releaseEntry(entry);
        const std::optional<RouteRef> below = _stack.empty() ? std::nullopt : std::optional(_ref(_stack.back()));
        for (NavigatorObserver *observer : _observers) {
            if (asPop)
                observer->didPop(_ref(entry), below);
            else
                observer->didRemove(_ref(entry), below);
        }
    }
    // Only pops animate; removals (reset) change the view at once.
    emit viewChange(static_cast<int>(from), {}, asPop && top.route->transition != RouteDefinition::Transition::none,
                    static_cast<int>(top.route->duration.count()));
    emit stackChanged();
}

void Navigator::_releaseEntry(const Entry &entry)
{
    // The entry's back handlers go with it.
    _backHandlers.erase(entry.id);
    auto objects = _registry.release(entry.id);
    // With a view attached, the objects wait until the page reports it is gone; nothing is stored
    // when the entry owned nothing.
    if (_views > 0 && !objects.empty())
        _pendingDisposal[entry.id] = std::move(objects);
    else
        DependencyRegistry::dispose(std::move(objects));
}

void Navigator::_disposePending(quint64 entryId)
{
    auto it = _pendingDisposal.find(entryId);
    if (it == _pendingDisposal.end())
        return;
    auto objects = std::move(it->second);
    _pendingDisposal.erase(it);
    DependencyRegistry::dispose(std::move(objects));
}

QString Navigator::currentRoute() const
{
    return _stack.empty() ? QString() : _stack.back().name;
}

QVariant Navigator::currentArguments() const
{
    return _stack.empty() ? QVariant() : _stack.back().arguments;
}

std::optional<quint64> Navigator::currentEntryId() const
{
    if (_stack.empty())
        return std::nullopt;
    return _stack.back().id;
}

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const Entry &entry : _stack)
        names.append(entry.name);
    return names;
}

bool Navigator::isOnStack(quint64 entryId) const
{
    return std::any_of(_stack.begin(), _stack.end(), [entryId](const Entry &e) { return e.id == entryId; });
}

void Navigator::addBackHandler(quint64 entryId, QObject *handler)
{
    // A handler must implement RouteBackHandler and its entry must be live; adding it again takes
    // it from any other entry first.
    if (handler == nullptr || dynamic_cast<RouteBackHandler *>(handler) == nullptr || !isOnStack(entryId))
        return;
    removeBackHandler(handler);
    _backHandlers[entryId].push_back(handler);
}

void Navigator::removeBackHandler(QObject *handler)
{
    for (auto &[id, handlers] : _backHandlers)
        handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
}

void Navigator::setBackInterceptor(std::function<bool()> interceptor)
{
    _backInterceptor = std::move(interceptor);
}

void Navigator::handleBackRequest()
{
    // An interceptor that answers true takes the request and nothing pops.
    if (_backInterceptor && _backInterceptor())
        return;
    if (_stack.empty())
        return;
    // Every handler of the top entry is asked; one refusal blocks the pop and every refuser is
    // told. A handler already deleted reads as null and is skipped.
    std::vector<RouteBackHandler *> refusing;
    auto it = _backHandlers.find(_stack.back().id);
    if (it != _backHandlers.end()) {
        for (const QPointer<QObject> &object : it->second) {
            auto *handler = dynamic_cast<RouteBackHandler *>(object.data());
            if (handler != nullptr && !handler->allowsPop())
                refusing.push_back(handler);
        }
    }
    if (refusing.empty()) {
        navBack();
        return;
    }
    for (RouteBackHandler *handler : refusing)
        handler->onPopRefused();
}

QVariantList Navigator::attachView()
{
    // Each attach is counted; the pages come bottom first.
    ++_views;
    QVariantList pages;
    for (const Entry &entry : _stack)
        pages.append(_pageOf(entry));
    return pages;
}

void Navigator::detachView()
{
    if (_views == 0)
        return;
    // With the last view gone no page will report, so everything pending is disposed now.
    if (--_views == 0) {
        auto pending = std::move(_pendingDisposal);
        _pendingDisposal.clear();
        for (auto &[id, objects] : pending)
            DependencyRegistry::dispose(std::move(objects));
    }
}

void Navigator::pageGone(int entryId)
{
    // Later, so that nothing of the page's own teardown still reads its controller.
    QMetaObject::invokeMethod(
        this, [this, entryId] { _disposePending(static_cast<quint64>(entryId)); }, Qt::QueuedConnection);
}

void jump2Page(const QString &route, const QVariant &arguments, JumpType type)
{
    Navigator::instance().jump2Page(route, arguments, type);
}

void jumpToMain()
{
    Navigator::instance().jumpToMain();
}

void navBack(const QVariant &result)
{
    Navigator::instance().navBack(result);
}

QString toString(JumpType type)
{
    switch (type) {
    case JumpType::to:
        return QStringLiteral("JumpType.to");
    case JumpType::off:
        return QStringLiteral("JumpType.off");
    case JumpType::offAll:
        return QStringLiteral("JumpType.offAll");
    case JumpType::until:
        return QStringLiteral("JumpType.until");
    }
    // Reached only for a value outside the enumeration, which gives an empty string.
    return {};
}

#include "moc_navigator.cpp"
