#!/usr/bin/env python3
"""The registry check of app/ (scripts/check-registry-reads.py) on small trees of its own.

Each case writes a tree of sources into a temporary folder, runs the script
on it and reads its exit status and the lines it names.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-registry-reads.py')


# Runs the check with its NAMED_READS replaced by the case's own (a list of
# [file, what, why] as JSON), since the real list names the real tree's files.
DRIVER = '''
import json, os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
from script_loader import load_script
check = load_script(sys.argv[1], 'check_registry_reads')
check.NAMED_READS = tuple(tuple(entry) for entry in json.loads(sys.argv[3]))
sys.argv = sys.argv[1:3]
sys.exit(check.main())
'''


def run_on(files, named_reads=()):
    """Writes {path: text} under a temporary app/ and runs the check on it,
    with `named_reads` as its NAMED_READS."""
    with tempfile.TemporaryDirectory() as top:
        app = os.path.join(top, 'app')
        for path, text in files.items():
            full = os.path.join(app, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as fh:
                fh.write(text)
        done = subprocess.run([sys.executable, '-c', DRIVER, SCRIPT, app, json.dumps(list(named_reads))],
                              capture_output=True, text=True, timeout=60)
        named = [line.strip() for line in done.stdout.splitlines() if line.startswith('  ')]
        return done.returncode, named, done.stdout + done.stderr


# A screen whose controller gets its collaborators as Parts from its route.
HEADER = '''#pragma once
#include "core/dependency_registry.h"
class DependencyRegistry;
class StoreController : public QObject {
public:
    struct Parts {
        UserManager *users = nullptr;
        Lookup<ShownTab> shownTab;
        static Parts fromRegistry(DependencyRegistry &registry);
    };
    explicit StoreController(Parts parts);
    void open();
private:
    Parts _parts;
};
'''
SOURCE = '''#include "pages/store/store_controller.h"
StoreController::Parts StoreController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<UserManager>(), Lookup<ShownTab>::in(registry)};
}
StoreController::StoreController(Parts parts) : _parts(parts) {}
void StoreController::open()
{
    if (ShownTab *tab = _parts.shownTab())
        tab->show("store");
}
'''
CLEAN = {
    'pages/store/store_controller.h': HEADER,
    'pages/store/store_controller.cpp': SOURCE,
    # The root's forwarder of a process-wide service, which stays.
    'features_shared/lifecycle/app_lifecycle.cpp': '''AppLifecycle &AppLifecycle::instance()
{
    return DependencyRegistry::instance().required<AppLifecycle>();
}
''',
}


def method_reading(read):
    return f'void StoreController::refresh()\n{{\n    {read};\n}}\n'


class CheckRegistryReads(unittest.TestCase):
    def test_a_tree_that_reads_only_in_parts_passes(self):
        status, named, out = run_on(CLEAN)
        self.assertEqual(status, 0, out)
        self.assertEqual(named, [])

    def test_each_read_is_judged_by_where_it_is(self):
        # (what, file added to the clean tree, its text, what the check names: None when it passes)
        cases = [
            ('a find in a method', 'pages/store/store_refresh.cpp',
             method_reading('DependencyRegistry::instance().find<UserManager>()'),
             '3: reads DependencyRegistry::instance(), find<UserManager>'),
            ('a find in a constructor', 'pages/store/store_dialog.cpp',
             'StoreDialog::StoreDialog()\n    : _users(DependencyRegistry::instance().find<UserManager>())\n{\n}\n',
             '2: reads DependencyRegistry::instance(), find<UserManager>'),
            ('a find through a pointer', 'pages/store/store_refresh.cpp',
             method_reading('registry->find<StoreTab>()'), '3: reads find<StoreTab>'),
            ('a seam<> helper', 'pages/store/store_refresh.cpp', method_reading('seam<HomeScreen>()'),
             '3: reads seam<HomeScreen>'),
            ('a required<>', 'pages/store/store_refresh.cpp', method_reading('registry.required<Navigator>()'),
             '3: reads required<Navigator>'),
            ('an isRegistered<>', 'pages/store/store_refresh.cpp',
             method_reading('registry.isRegistered<StoreController>()'), '3: reads isRegistered<StoreController>'),
            ('a member of the registry\'s type', 'features_shared/user/user_store.h',
             'class UserStore {\n    DependencyRegistry &_registry;\n};\n', '2: reads DependencyRegistry'),
            ('a parameter of a function that is not fromRegistry', 'features_shared/user/user_store.cpp',
             'void UserStore::attach(DependencyRegistry &registry)\n{\n}\n', '1: reads DependencyRegistry'),
            ('fromRegistry of a class that is not Parts', 'pages/store/store_maker.cpp',
             'Store Store::fromRegistry(DependencyRegistry &registry)\n{\n    return Store{registry.find<X>()};\n}\n',
             ['1: reads DependencyRegistry', '3: reads find<X>']),
            ('a call of fromRegistry with the registry', 'pages/store/store_route.cpp',
             'auto p = StoreController::Parts::fromRegistry(DependencyRegistry::instance());\n',
             '1: reads DependencyRegistry::instance()'),
            ('a static "current" look-up', 'features_shared/message/message_state.cpp',
             'MessageState *MessageState::current()\n{\n    return DependencyRegistry::instance().find<MessageState>();\n}\n',
             '3: reads DependencyRegistry::instance(), find<MessageState>'),
            ('a forwarder of its own class reading another type', 'features_shared/activity/app_activity_service.cpp',
             'AppActivityService &AppActivityService::instance()\n{\n'
             '    return DependencyRegistry::instance().required<UserManager>();\n}\n',
             '3: reads DependencyRegistry::instance(), required<UserManager>'),
            ('a forwarder of its own class that does more', 'features_shared/activity/app_activity_service.cpp',
             'AppActivityService &AppActivityService::instance()\n{\n'
             '    DependencyRegistry::instance().remove<UserManager>();\n'
             '    return DependencyRegistry::instance().required<AppActivityService>();\n}\n',
             ['3: reads DependencyRegistry::instance(), remove<UserManager>',
              '4: reads DependencyRegistry::instance(), required<AppActivityService>']),
            ('a noexcept forwarder of its own class', 'features_shared/activity/app_activity_service.cpp',
             'AppActivityService &AppActivityService::instance() noexcept\n{\n'
             '    return DependencyRegistry::instance().required<AppActivityService>();\n}\n', None),
            ('an in-class forwarder of its own class', 'features_shared/lifecycle/app_lifecycle.h',
             'class AppLifecycle : public QObject {\npublic:\n    static AppLifecycle &instance() noexcept\n    {\n'
             '        return DependencyRegistry::instance().required<AppLifecycle>();\n    }\n};\n', None),
            ('an in-class forwarder reading another type', 'features_shared/lifecycle/app_lifecycle.h',
             'class AppLifecycle : public QObject {\npublic:\n    static AppLifecycle &instance()\n    {\n'
             '        return DependencyRegistry::instance().required<UserManager>();\n    }\n};\n',
             '5: reads DependencyRegistry::instance(), required<UserManager>'),
            ('a forwarder of another class', 'features_shared/lifecycle/app_lifecycle_instance.cpp',
             'ToastUtils &AppLifecycle::instance()\n{\n    return DependencyRegistry::instance().required<ToastUtils>();\n}\n',
             '3: reads DependencyRegistry::instance(), required<ToastUtils>'),
            ('Lookup<T>::in inside an inline fromRegistry of a Parts', 'pages/store/store_tab.h',
             'class StoreTabs {\npublic:\n    struct Parts {\n        Lookup<ShownTab> shownTab;\n'
             '        static Parts fromRegistry(DependencyRegistry &registry) const\n        {\n'
             '            auto find = [&registry] { return registry.find<X>(); };\n'
             '            return Parts{Lookup<ShownTab>::in(registry)};\n        }\n    };\n'
             '    void show() { DependencyRegistry::instance(); }\n};\n',
             '11: reads DependencyRegistry::instance()'),
            ('an out-of-line fromRegistry of a Parts named for its screen', 'features_shared/api/account_parts.cpp',
             'AccountParts AccountParts::fromRegistry(DependencyRegistry &registry)\n{\n'
             '    return AccountParts{registry.find<UserManager>(), Lookup<ShownTab>::in(registry)};\n}\n', None),
            ('a read in the composition root', 'wiring/app_services.cpp',
             method_reading('DependencyRegistry::instance().find<UserManager>()'), None),
            ('a comment mentioning find<>', 'pages/store/store_note.cpp',
             '// Asks DependencyRegistry::instance().find<UserManager>() no more.\n'
             '/* seam<HomeScreen>() went too */\nint x;\n', None),
            ('a text mentioning find<>', 'pages/store/store_log.cpp',
             'const char *text = "find<UserManager>() in DependencyRegistry";\n', None),
            ('a std::find<> over a range', 'pages/store/store_list.cpp',
             method_reading('auto it = std::find<It>(rows.begin(), rows.end(), id)'), None),
            ('a comparison with a member named required', 'pages/store/store_list.cpp',
             method_reading('bool more = a.required < b'), None),
            ('a comparison with a local named required', 'pages/store/store_list.cpp',
             method_reading('if (required < total) return'), None),
            ('a noexcept fromRegistry of a Parts', 'pages/store/store_parts.cpp',
             'StoreController::Parts StoreController::Parts::fromRegistry(DependencyRegistry &registry) noexcept\n{\n'
             '    return Parts{registry.find<UserManager>()};\n}\n', None),
            ('a const noexcept inline fromRegistry of a Parts', 'pages/store/store_tab.h',
             'struct TabParts {\n    static TabParts fromRegistry(DependencyRegistry &registry) const noexcept\n    {\n'
             '        return TabParts{registry.find<X>()};\n    }\n};\n', None),
            ('a macro that reads', 'pages/store/store_macro.cpp',
             '#include "core/dependency_registry.h"\n#pragma once\n'
             '#define USERS DependencyRegistry::instance().find<UserManager>()\n',
             '3: reads DependencyRegistry::instance(), find<UserManager>'),
            ('an isCreated<>', 'pages/store/store_refresh.cpp', method_reading('registry.isCreated<StoreTab>()'),
             '3: reads isCreated<StoreTab>'),
            ('a remove<>', 'pages/store/store_refresh.cpp', method_reading('registry->remove<StoreTab>()'),
             '3: reads remove<StoreTab>'),
            ('a put<>', 'pages/store/store_refresh.cpp', method_reading('registry.put<StoreTab>(make)'),
             '3: reads put<StoreTab>'),
            ('a lazyPut<>', 'pages/store/store_refresh.cpp', method_reading('registry.lazyPut<StoreTab>(make)'),
             '3: reads lazyPut<StoreTab>'),
            ('a provide<>', 'pages/store/store_refresh.cpp', method_reading('registry.provide<ShownTab>(this)'),
             '3: reads provide<ShownTab>'),
            ('a find<> spaced from its accessor', 'pages/store/store_refresh.cpp',
             method_reading('registry.find <StoreTab>()'), '3: reads find<StoreTab>'),
            ('a Lookup<>::in outside a fromRegistry', 'pages/store/store_refresh.cpp',
             method_reading('_tab = Lookup<ShownTab>::in(registry)'), '3: reads Lookup<ShownTab>::in'),
            ('a ScopedRegistration<> on the default registry', 'pages/store/store_refresh.cpp',
             method_reading('ScopedRegistration<ShownTab> shown(this)'), '3: reads ScopedRegistration<ShownTab>'),
        ]
        for what, file, text, expected in cases:
            with self.subTest(what):
                status, named, out = run_on({**CLEAN, file: text})
                if expected is None:
                    self.assertEqual((status, named), (0, []), out)
                    continue
                self.assertEqual(status, 1, out)
                expected = expected if isinstance(expected, list) else [expected]
                self.assertEqual(named, [f'{file}:{line}' for line in expected], out)

    def test_below_the_screens_only_the_forwarders_and_the_named_reads_stay(self):
        store_read = ('utils/log.cpp', 'find<SPStore>', 'the record switch')
        # (what, files added to the clean tree, NAMED_READS, what the check names: [] when it passes)
        cases = [
            ('a forwarder of a class not in FORWARDERS', {
                'features_shared/user/user_manager.cpp': (
                    'UserManager &UserManager::instance()\n{\n'
                    '    return DependencyRegistry::instance().required<UserManager>();\n}\n')},
             [], ['features_shared/user/user_manager.cpp:3: reads '
                  'DependencyRegistry::instance(), required<UserManager>']),
            ('an in-class forwarder of a class not in FORWARDERS, in a lower layer', {
                'network/user_api.h': (
                    'class UserApi {\npublic:\n    static UserApi &instance()\n    {\n'
                    '        return DependencyRegistry::instance().required<UserApi>();\n    }\n};\n')},
             [], ['network/user_api.h:5: reads DependencyRegistry::instance(), required<UserApi>']),
            ('a forwarder of a class in FORWARDERS, in its own layer', {
                'routes/navigator.cpp': 'Navigator &Navigator::instance()\n{\n'
                                        '    return DependencyRegistry::instance().required<Navigator>();\n}\n'},
             [], []),
            ('a read in a lower layer, not named', {'utils/log.cpp': method_reading(
                'DependencyRegistry::instance().find<SPStore>()')},
             [], ['utils/log.cpp:3: reads DependencyRegistry::instance(), find<SPStore>']),
            ('a named read', {'utils/log.cpp': method_reading('DependencyRegistry::instance().find<SPStore>()')},
             [store_read], []),
            ('a named read, twice in its file', {'utils/log.cpp': method_reading(
                'DependencyRegistry::instance().find<SPStore>()') + method_reading('registry->find<SPStore>()')},
             [store_read], []),
            ('the named read in another file', {
                'utils/log.cpp': method_reading('DependencyRegistry::instance().find<SPStore>()'),
                'utils/sp_utils.cpp': method_reading('DependencyRegistry::instance().find<SPStore>()')},
             [store_read], ['utils/sp_utils.cpp:3: reads DependencyRegistry::instance(), find<SPStore>']),
            ('another read in the file of a named one', {'utils/log.cpp': method_reading(
                'DependencyRegistry::instance().find<SPStore>()') + method_reading(
                'DependencyRegistry::instance().find<UserSession>()')},
             [store_read], ['utils/log.cpp:7: reads DependencyRegistry::instance(), find<UserSession>']),
            ('the registry held apart from a named call on it', {'utils/log.cpp': method_reading(
                'DependencyRegistry &registry = DependencyRegistry::instance();\n    registry.find<SPStore>()')},
             [store_read], ['utils/log.cpp:3: reads DependencyRegistry, DependencyRegistry::instance()']),
            ('a named registry', {'desktop/tray_service.cpp': method_reading(
                'auto &registry = DependencyRegistry::instance();\n    _boost = registry.find<BoostControl>()')},
             [('desktop/tray_service.cpp', 'DependencyRegistry::instance()', 'the tray'),
              ('desktop/tray_service.cpp', 'find<BoostControl>', 'the tray')], []),
            ('a named entry that no read matches any more', {'utils/log.cpp': method_reading('_store->getBool()')},
             [store_read], ['utils/log.cpp: find<SPStore> is read no more']),
            ('a named entry whose file is gone', {}, [('utils/gone.cpp', 'find<SPStore>', 'gone')],
             ['utils/gone.cpp: find<SPStore> is read no more']),
            ('a named entry whose read is a Parts::fromRegistry now', {'utils/log.cpp': (
                'LogParts LogParts::fromRegistry(DependencyRegistry &registry)\n{\n'
                '    return LogParts{registry.find<SPStore>()};\n}\n')},
             [store_read], ['utils/log.cpp: find<SPStore> is read no more']),
            ('a named entry that only its call covers', {'utils/log.cpp': method_reading(
                'DependencyRegistry::instance().find<SPStore>()')},
             [store_read, ('utils/log.cpp', 'DependencyRegistry::instance()', 'the registry')],
             ['utils/log.cpp: DependencyRegistry::instance() is read no more']),
            ('a read in core/', {'core/seams/platform.h': method_reading(
                'DependencyRegistry::instance().find<FrameSchedule>()')}, [], []),
            ('a read in the composition root', {'wiring/home_tab_pages.cpp': method_reading(
                'DependencyRegistry::instance().find<HomeController>()')}, [], []),
            ('a read in a folder named core/ inside a layer', {'widgets/core/frame.cpp': method_reading(
                'DependencyRegistry::instance().find<FrameSchedule>()')},
             [], ['widgets/core/frame.cpp:3: reads DependencyRegistry::instance(), find<FrameSchedule>']),
            ('a read in a file at the root of app/', {'app_main.cpp': method_reading(
                'DependencyRegistry::instance().find<Navigator>()')},
             [], ['app_main.cpp:3: reads DependencyRegistry::instance(), find<Navigator>']),
        ]
        for what, files, named_reads, expected in cases:
            with self.subTest(what):
                status, named, out = run_on({**CLEAN, **files}, named_reads)
                self.assertEqual((status, named), (1 if expected else 0, expected), out)

    def test_every_line_that_reads_is_listed(self):
        status, named, out = run_on({
            **CLEAN,
            'pages/store/store_controller.cpp': SOURCE + method_reading('seam<StoreTab>()'),
            'features_shared/login/login_manager.cpp': 'void LoginManager::logout()\n{\n'
                                                       '    auto *user = DependencyRegistry::instance().find<UserManager>();\n'
                                                       '    auto *boost = DependencyRegistry::instance().find<BoostControl>();\n}\n',
        })
        self.assertEqual(status, 1, out)
        self.assertEqual(named, [
            'features_shared/login/login_manager.cpp:3: reads DependencyRegistry::instance(), find<UserManager>',
            'features_shared/login/login_manager.cpp:4: reads DependencyRegistry::instance(), find<BoostControl>',
            'pages/store/store_controller.cpp:14: reads seam<StoreTab>',
        ])


if __name__ == '__main__':
    unittest.main()
