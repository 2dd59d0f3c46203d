#!/usr/bin/env python3
"""Fails when a part of app/ reads the registry itself.

A screen's controller, a shared part of app/features_shared/ and every other
part of app/ get their collaborators handed to them: a controller a route
makes as its Parts, which the route builds with the static
`Parts::fromRegistry(DependencyRegistry &)`; a part the composition root
makes in its constructor. Only the body of a Parts struct's fromRegistry
reads the registry (a seam whose owner comes and goes goes into the Parts as
`Lookup<T>::in(registry)`, asked at each use).

Reads every source of app/ except core/ (the registry and its seams' own
layer) and wiring/ (the composition root, which fills the registry). The
files at the root of app/ (the entry point, the root view, the route table)
are read too: they get what they use from the composition root they build
and read nothing of the registry.

A read is any of
  - `DependencyRegistry` named at all: its instance(), a parameter, a member
    or a local of that type;
  - a call of one of the registry's templates: `find<`, `seam<`, `required<`,
    `isRegistered<`, `isCreated<`, `remove<`, `put<`, `lazyPut<`,
    `provide<`, after `.`, `->` or `::` (not a `std::` algorithm), or
    bare with `<` right after the name (`a.required < b` is a comparison);
  - `Lookup<T>::in(`, and `ScopedRegistration<` (whose registry argument
    defaults to the process-wide one).
Allowed:
  - the body of a `fromRegistry` of a struct or class whose name ends in
    `Parts` (defined inline in it, or out of line as `...Parts::fromRegistry`),
    and the `DependencyRegistry &` parameter of its declaration;
  - the process-wide forwarder `T &T::instance()` (out of line, or inline in
    T) of a class of FORWARDERS, whose body is exactly
    `return DependencyRegistry::instance().required<T>();`; a forwarder of
    any other class is a read like any other (no new `instance()`);
  - the reads of NAMED_READS: each entry names a file (from app/), what it
    reads (as the check prints it: `find<UserSession>`, `seam<UrlOpener>`,
    `DependencyRegistry::instance()`, `DependencyRegistry`) and why it
    stays; it allows every read of that in that file and nothing else.
    `DependencyRegistry::instance()` called on at once
    (`DependencyRegistry::instance().find<T>()`) is part of that call's read.
    An entry that matches no read any more is reported, so the list only
    shrinks;
  - a forward declaration `class DependencyRegistry;`;
  - comments, string literals, `#include` and `#pragma` lines (a macro is
    code: what it reads is a read).

Prints each line with a read: its file, line and what it read; and each
entry of NAMED_READS that allows nothing.

usage: check-registry-reads.py [APP_DIR]
"""
import os
import re
import sys

# The folders of app/ the check does not read: the registry's own layer and
# the composition root.
EXEMPT = ('core', 'wiring')
SOURCES = ('.h', '.hpp', '.cpp', '.cc')

# The classes whose process-wide `T &T::instance()` forwards to the object
# the composition root owns. The list only shrinks.
FORWARDERS = (
    'AppActivityService',
    'AppLifecycle',
    'AppSettings',
    'AppUpdateServer',
    'ApiNotices',
    'HttpUtils',
    'InitSerVice',
    'Navigator',
    'OverlayService',
    'ServiceDomainManager',
    'ToastUtils',
    'UIAdapter',
)

# The reads below the screens that stay for now: (file from app/, what it
# reads, why). The list only shrinks: an entry that allows nothing fails.
_QML_SINGLETON = "the QML singleton's create() hands QML the object the composition root owns"
_ROUTES = "the route of a controller registers it for its stack entry and builds it with its Parts::fromRegistry"
_SHARED_ROUTE = 'the route of a controller the tab shell may already hold: uses that one, or registers its own'
_JUMP_SEAM = "the click targets' dispatcher (static, called by screens and popups) reaches the part a target opens"
NAMED_READS = (
    ('common/dialog/common_dialog.cpp', 'find<Navigator>',
     "the dialog facade picks the membership colours when the store's route is on top"),
    ('common/dialog/common_dialog_catalogue_agreements.cpp', 'find<WebOrigins>',
     'the agreements\' hosted pages follow the web origin the service domains chose (else the setting)'),
    ('common/dialog/common_dialog_catalogue_agreements.cpp', 'find<DeviceTracking>',
     'the consent dialog starts reading the device facts once the user agrees'),
    ('common/dialog/common_dialog_catalogue_agreements.cpp', 'required<AgreementLinks>', _QML_SINGLETON),
    ('common/dialog/common_dialog_catalogue_features.cpp', 'find<DialogBodies>',
     "a feature dialog's launcher asks the composition root's chain for the body of its kind"),
    ('common/dialog/common_dialog_catalogue_features.cpp', 'find<PopupScheduler>',
     "the first-run guide's launcher lets the popup scheduler show the main screen's popups after it"),
    ('common/dialog/common_dialog_catalogue_messages.cpp', 'find<SupportPages>',
     'the auth-code and error dialogs\' help buttons open the support page'),
    ('common/dialog/device_limit_notice.cpp', 'find<LoginEntry>',
     "the device-limit notice's sign-in button starts the login"),
    ('desktop/app_terminator.cpp', 'find<BoostEngine>',
     "the fatal dialogs' exit (static) stops the boost's engine before the run ends"),
    ('desktop/app_window_listener.cpp', 'find<BoostControl>',
     'an exit from the window disconnects a connected boost first'),
    ('desktop/tray_service.cpp', 'DependencyRegistry', 'the tray finds the boost when it is made (a local)'),
    ('desktop/tray_service.cpp', 'DependencyRegistry::instance()', 'the tray finds the boost when it is made'),
    ('desktop/tray_service.cpp', 'find<BoostControl>', "the tray's tooltip follows the boost's connected flag"),
    ('desktop/tray_service.cpp', 'isRegistered<BoostControl>',
     'a boost registered but not up yet makes no tray (without one the tooltip stays idle)'),
    ('desktop/window_controller.cpp', 'DependencyRegistry', "the window's entry registers itself (a local)"),
    ('desktop/window_controller.cpp', 'DependencyRegistry::instance()',
     "the window's entry registers itself when the frame finds it missing"),
    ('desktop/window_controller.cpp', 'isRegistered<WindowController>',
     "the window's entry registers itself when the frame finds it missing"),
    ('desktop/window_controller.cpp', 'put<WindowController>',
     "the window's entry registers itself when the frame finds it missing"),
    ('desktop/window_controller.cpp', 'required<DesktopWindow>', _QML_SINGLETON),
    ('event/event_sdk.cpp', 'find<ServiceDomains>',
     'the usage-event upload asks the service domains to switch on a failing status'),
    ('jump/app_config.cpp', 'find<WebOrigins>',
     "the hosted pages' addresses follow the web origin the service domains chose (else the domain manager)"),
    ('jump/jump_utils.cpp', 'find<Seam>', "the file's seam<T>() helper: " + _JUMP_SEAM),
    ('jump/jump_utils.cpp', 'seam<UrlOpener>', 'a link target opens through the registered opener, else the system'),
    ('jump/jump_utils.cpp', 'seam<TabSwitcher>', "a tab target switches the main shell's tab"),
    ('jump/jump_utils.cpp', 'isRegistered<TabSwitcher>', 'tells a library with no tab shell from one not up yet'),
    ('jump/jump_utils.cpp', 'seam<LoginEntry>', 'the "login" target starts the login'),
    ('jump/jump_utils.cpp', 'find<UserManager>', "the support target's link carries the signed-in user's uid"),
    ('jump/jump_utils.cpp', 'seam<AccessLogReport>', 'the support target uploads the access log first'),
    ('jump/jump_utils.cpp', 'seam<NetworkStatus>', 'the support target checks the network and uploads its log'),
    ('network/http_utils.cpp', 'find<ServiceDomains>',
     "the API client's base address and its fail-over follow the service domains"),
    ('network/http_utils.cpp', 'find<UserSession>', "the API client's headers carry the signed-in user's token"),
    ('network/http_utils_no_encrypt.cpp', 'find<ServiceDomains>',
     'the plain API client fails over through the service domains'),
    ('network/net_token_interceptor.cpp', 'find<UserSession>',
     'the token stage reads the current token and stores the refreshed one'),
    ('network/net_token_interceptor.cpp', 'find<DeviceLimitSignOut>',
     "the API client's token stage asks the device-limit seam at each 4022"),
    ('network/owner_ketra_interceptor.cpp', 'find<SharedPreferencesManager>',
     "the recorder stage writes each exchange to the request inspector's storage when there is one"),
    ('routes/controller_route.h', 'DependencyRegistry', _ROUTES),
    ('routes/controller_route.h', 'put<Controller>', _ROUTES),
    ('routes/controller_route.h', 'lazyPut<Controller>', _ROUTES),
    ('routes/controller_route.h', 'find<Controller>', 'the page of a controller route is handed its controller'),
    ('routes/navigator.cpp', 'DependencyRegistry',
     "the navigator owns each stack entry's registrations (its scope, their disposal)"),
    ('routes/navigator.h', 'DependencyRegistry', "the registry whose stack entries' registrations the navigator owns"),
    ('routes/route_definition.h', 'DependencyRegistry', "the registry a route's binding registers its controller in"),
    ('routes/route_host.cpp', 'find<Navigator>', 'the page host QML makes tells the navigator when its page goes'),
    ('routes/shared_controller_route.h', 'DependencyRegistry', _SHARED_ROUTE),
    ('routes/shared_controller_route.h', 'isRegistered<Controller>', _SHARED_ROUTE),
    ('routes/shared_controller_route.h', 'isCreated<Controller>', _SHARED_ROUTE),
    ('routes/shared_controller_route.h', 'find<Controller>', _SHARED_ROUTE),
    ('routes/shared_controller_route.h', 'remove<Controller>',
     'the controller it made is released when its page lets it go'),
    ('service/init_service.cpp', 'find<UserSession>', 'the bootstrap applies the init answer to the user store'),
    ('service/init_service.cpp', 'find<DeviceLimitSignOut>',
     'the bootstrap asks the device-limit seam at a 4014 before it goes on as a guest'),
    ('service/init_service.cpp', 'find<GeoFiles>',
     'a new start-up configuration starts the geo rule files\' update'),
    ('track/track_common_event.cpp', 'find<UserSession>', 'usage events carry whether the user is signed in'),
    ('utils/app_settings.cpp', 'find<AppSettings>',
     "the static AppSettings::current reads the composition root's settings, else the defaults"),
    ('utils/device_utils.cpp', 'find<UserSession>',
     "the device report carries the signed-in user's uid and proxy mode"),
    ('utils/device_utils.cpp', 'find<LineCatalogue>', 'the boost report carries the selected line'),
    ('utils/device_utils.cpp', 'required<DeviceIdentity>', 'the DeviceUtils facade over the owned device identity'),
    ('utils/init_utils.cpp', 'find<PostConsentStartup>', "the screens' way into the post-consent start-up"),
    ('utils/log.cpp', 'find<SPStore>', "the log's record switch is read from the owned store (off without one)"),
    ('utils/sp_utils.cpp', 'find<SPStore>', "the store's pending writes are waited for when the app quits"),
    ('utils/sp_utils.cpp', 'required<SPStore>', 'the SPUtils facade over the owned store'),
    ('vpn/boost_roles.cpp', 'find<UserSession>', "boostLineFields' usage events carry the user's proxy mode"),
    ('vpn/geo_manager_v2.cpp', 'find<NetworkStatus>',
     'the geo update downloads nothing when the system has no network'),
    ('vpn/network_detector_utils.cpp', 'find<ConnectivitySource>',
     "the connectivity check asks a registered source, else the system's"),
    ('vpn/network_diagnosis.cpp', 'find<BoostControl>', 'the network diagnosis reports whether the boost is connected'),
    ('widgets/chrome/app_font.cpp', 'required<AppFont>', _QML_SINGLETON),
    ('widgets/chrome/back_guard_controller.cpp', 'find<Navigator>',
     "a back guard attached to no page's entry closes through the process's navigator"),
    ('widgets/media/desktop_file_picker.cpp', 'find<FileDialogBackend>',
     "the file picker opens the composition root's file dialog (a test registers its own)"),
)

NOT_CODE = re.compile(
    r'(?P<pre>^[ \t]*#[ \t]*(?:include|pragma)\b(?:[^\n]*\\\n)*[^\n]*)'
    r'|(?P<line>//[^\n]*)'
    r'|(?P<block>/\*.*?(?:\*/|\Z))'
    r'|(?P<raw>(?<![\w])(?:u8|u|U|L)?R"(?P<delim>[^(\s"]*)\(.*?(?:\)(?P=delim)"|\Z))'
    r'|(?P<string>"(?:\\.|[^"\\\n])*"?)'
    r'|(?P<char>(?<![\w])\'(?:\\.|[^\'\\\n])*\'?)', re.M | re.S)

# The registry's templates a caller names with their type.
METHODS = ('find', 'seam', 'required', 'isRegistered', 'isCreated', 'remove', 'put', 'lazyPut', 'provide')
READ = re.compile(r'\bDependencyRegistry\b(?P<instance>\s*::\s*instance\s*\(\s*\))?'
                  r'|\bLookup\s*(?P<lookup><)'
                  r'|\bScopedRegistration\s*(?P<scoped><)'
                  r'|(?:(?P<access>\.|->|::)\s*)?\b(?P<name>' + '|'.join(METHODS) + r')(?P<space>\s*)<')
# A `std::` (or `std::ranges::` ...) before a name: a standard algorithm.
STD_BEFORE = re.compile(r'\bstd\s*::\s*(?:\w+\s*::\s*)*$')
# Template arguments naming one type, then the call: `<UserManager>(`.
TYPE_CALL = re.compile(r'<\s*[\w:]+\s*(?:<[\w:\s,*&]*>\s*)?[*&]?\s*>\s*\(')
FORWARD = re.compile(r'\b(?:class|struct)\s+DependencyRegistry\s*;')
FROM_REGISTRY = re.compile(r'\bfromRegistry\s*\(')
# The definition of a forwarder `T &T::instance()`, or `static T &instance()`
# inline in T, and the one body it may have.
FORWARDER = re.compile(r'\b(?P<type>\w+)\s*&\s*(?:(?P<owner>\w+)\s*::\s*)?instance\s*\(\s*\)'
                       r'\s*(?:noexcept\s*(?:\(\s*true\s*\)\s*)?)?(?=\{)')
FORWARDER_BODY = re.compile(r'\{\s*return\s+DependencyRegistry\s*::\s*instance\s*\(\s*\)\s*\.\s*required\s*<\s*'
                            r'(?P<type>\w+)\s*>\s*\(\s*\)\s*;\s*\}')
CLASS_HEAD = re.compile(r'\b(?:struct|class)\s+(?:\[\[[^\]]*\]\]\s*)?(?P<name>\w+)[^;{}()]*$')
QUALIFIERS = re.compile(r'(?:\s*(?:const|noexcept\s*\([^()]*\)|noexcept|override|final|&|->\s*[\w:<>,\s]+?(?=\{)))*\s*')


def blank(text):
    """The text with comments, literals and preprocessor lines replaced by
    spaces (a literal keeps its quotes), newlines kept, so offsets stay."""

    def spaces(match):
        found = match.group(0)
        inner = re.sub(r'[^\n]', ' ', found)
        if match.lastgroup in ('string', 'char') or match.group('raw'):
            return found[0] + inner[1:-1] + found[-1] if len(found) > 1 else found
        return inner

    return NOT_CODE.sub(spaces, text)


def closing(code, start, open_char, close_char):
    """The offset just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] == open_char:
            depth += 1
        elif code[i] == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def enclosing_class(code, offset):
    """The name of the innermost struct or class whose braces hold `offset`, or None."""
    stack = []
    for i in range(offset):
        if code[i] == '{':
            head = code[max(code.rfind(';', 0, i), code.rfind('{', 0, i), code.rfind('}', 0, i)) + 1:i]
            match = CLASS_HEAD.search(head)
            stack.append(match.group('name') if match else None)
        elif code[i] == '}' and stack:
            stack.pop()
    names = [name for name in stack if name is not None]
    return names[-1] if names and stack[-1] is not None else None


def allowed_spans(code):
    """The (begin, end) offsets where reading the registry is allowed."""
    spans = []
    for match in FROM_REGISTRY.finditer(code):
        open_paren = match.end() - 1
        close_paren = closing(code, open_paren, '(', ')')
        qualifiers = QUALIFIERS.match(code, close_paren)
        after = qualifiers.end()
        before = code[:match.start()].rstrip()
        qualified = re.search(r'(\w+)\s*::\s*$', before)
        owner = qualified.group(1) if qualified else enclosing_class(code, match.start())
        if owner is None or not owner.endswith('Parts'):
            continue
        if after < len(code) and code[after] == '{':
            spans.append((match.start(), closing(code, after, '{', '}')))
        elif re.fullmatch(r'\s*DependencyRegistry\s*&\s*\w*\s*', code[open_paren + 1:close_paren - 1]):
            # A declaration: its parameter.
            spans.append((match.start(), close_paren))
    for match in FORWARDER.finditer(code):
        owner = match.group('owner') or enclosing_class(code, match.start())
        end = closing(code, match.end(), '{', '}')
        body = FORWARDER_BODY.fullmatch(code, match.end(), end)
        if owner in FORWARDERS and match.group('type') == owner and body and body.group('type') == owner:
            spans.append((match.start(), end))
    for match in FORWARD.finditer(code):
        spans.append(match.span())
    return spans


def arguments(code, angle):
    """The template arguments of the `<` at `angle`, and the offset past its `>`."""
    end = closing(code, angle, '<', '>')
    return re.sub(r'\s+', ' ', code[angle + 1:end - 1]).strip(), end


def is_read(code, match):
    """False for a name that only looks like a read: a standard algorithm, a
    comparison, a Lookup that does not ask the registry."""
    if match.group('lookup'):
        _, end = arguments(code, match.start('lookup'))
        return re.match(r'\s*::\s*in\s*\(', code[end:]) is not None
    if match.group('name') is None:
        return True
    if STD_BEFORE.search(code, 0, match.start('name')):
        return False
    if not match.group('space'):
        return True
    # `a.required < b` compares; `registry.find <T>()` still calls.
    return match.group('access') is not None and TYPE_CALL.match(code, match.end() - 1) is not None


def what(code, match):
    """How a read reads: `DependencyRegistry::instance()`, `find<T>`, ..."""
    if match.group('lookup'):
        return f'Lookup<{arguments(code, match.start("lookup"))[0]}>::in'
    if match.group('scoped'):
        return f'ScopedRegistration<{arguments(code, match.start("scoped"))[0]}>'
    if match.group('name') is None:
        return 'DependencyRegistry::instance()' if match.group('instance') else 'DependencyRegistry'
    return f'{match.group("name")}<{arguments(code, match.end() - 1)[0]}>'


def reads(path):
    """Yields (line, what, carrier) for each read of the registry outside the
    allowed places; `carrier` is what the read is called on for a
    `DependencyRegistry::instance()` that is (`.find<T>` ...), else None."""
    with open(path, encoding='utf-8', errors='replace') as fh:
        code = blank(fh.read())
    spans = allowed_spans(code)
    found = [match for match in READ.finditer(code)
             if not any(begin <= match.start() < end for begin, end in spans) and is_read(code, match)]
    for i, match in enumerate(found):
        carrier = None
        if match.group('instance') and i + 1 < len(found):
            after = found[i + 1]
            if after.group('access') in ('.', '->') and not code[match.end():after.start()].strip():
                carrier = what(code, after)
        yield code.count('\n', 0, match.start()) + 1, what(code, match), carrier


def sources(app_dir):
    """The sources the check reads, as paths from `app_dir` with `/`."""
    for root, dirs, files in os.walk(app_dir):
        if root == app_dir:
            dirs[:] = [d for d in dirs if d not in EXEMPT]
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCES):
                yield os.path.relpath(os.path.join(root, f), app_dir).replace(os.sep, '/')


def violations(app_dir, named_reads=None):
    """(the reads: (file, line, [what]) sorted, the entries of `named_reads`
    (default NAMED_READS) that allow no read: (file, what))."""
    named = {}
    for file, read, _ in NAMED_READS if named_reads is None else named_reads:
        named.setdefault(file, set()).add(read)
    found, used = [], set()
    for file in sources(app_dir):
        allowed = named.get(file, set())
        by_line = {}
        for line, read, carrier in reads(os.path.join(app_dir, file)):
            if carrier in allowed:
                continue
            if read in allowed:
                used.add((file, read))
                continue
            by_line.setdefault(line, []).append(read)
        for line, read in sorted(by_line.items()):
            found.append((file, line, read))
    stale = sorted((file, read) for file, reads_of in named.items() for read in reads_of if (file, read) not in used)
    return sorted(found), stale


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    app_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'app'))
    found, stale = violations(app_dir)
    where = 'app/ (but ' + ' and '.join(f'{folder}/' for folder in EXEMPT) + ')'
    if not found and not stale:
        print(f'registry reads: {where} reads the registry only in a Parts::fromRegistry, the forwarders of '
              'FORWARDERS and the reads of NAMED_READS')
        return 0
    if found:
        print(f'registry reads: {len(found)} lines of {where} read the registry outside a Parts::fromRegistry '
              '(hand the part its collaborators: Parts from its route, or its constructor; no new instance())')
        for file, line, read in found:
            print(f'  {file}:{line}: reads ' + ', '.join(read))
    if stale:
        print(f'registry reads: {len(stale)} entries of NAMED_READS allow no read any more (take them out)')
        for file, read in stale:
            print(f'  {file}: {read} is read no more')
    return 1


if __name__ == '__main__':
    sys.exit(main())
