#!/usr/bin/env python3
"""The layer check of app/ (scripts/check-layers.py) on small trees of its own.

Each case writes a tree of sources into a temporary folder, runs the script
on it and reads its exit status and the includes and QML uses it names.
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers.py')


def run_on(files):
    """Writes {path: text} under a temporary app/ and runs the check on it."""
    with tempfile.TemporaryDirectory() as top:
        app = os.path.join(top, 'app')
        for path, text in files.items():
            full = os.path.join(app, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as fh:
                fh.write(text)
        done = subprocess.run([sys.executable, SCRIPT, app], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


def includes(*names):
    return ''.join(f'#include "{name}"\n' for name in names) + '\nint x;\n'


# A tree that keeps the order: each folder includes its own files and lower
# rows only, the root files include anything, outside headers are left alone.
CLEAN = {
    'core/dependency_registry.h': includes(),
    'utils/log.h': includes('core/dependency_registry.h'),
    'models/user.h': includes('utils/log.h'),
    'network/http_utils.h': includes('models/user.h', 'engine/engine.h'),
    'event/event_sdk.cpp': includes('network/http_utils.h'),
    'routes/navigator.h': includes('core/dependency_registry.h'),
    'vpn/boost_session.h': includes('event/event_sdk.cpp', 'routes/navigator.h'),
    'service/init_service.cpp': includes('vpn/boost_session.h'),
    'common/dialog/common_dialog.h': includes('service/init_service.cpp', 'vpn/boost_session.h'),
    'desktop/tray.cpp': includes('common/dialog/common_dialog.h'),
    'widgets/chrome/app_bar.h': includes('desktop/tray.cpp'),
    'features_shared/user/user_manager.h': includes('widgets/chrome/app_bar.h', 'vpn/boost_session.h'),
    'features_shared/login/login_manager.h': includes('features_shared/user/user_manager.h'),
    'pages/login/login_controller.h': includes('widgets/chrome/app_bar.h', 'features_shared/login/login_manager.h'),
    'pages/home/home_controller.h': includes('features_shared/user/user_manager.h'),
    # A screen's folder of its own, and its own folder by the longer path.
    'pages/home/cards/line_card.h': includes('../home_controller.h', 'pages/home/home_controller.h'),
    # Its own folder, by a path beside it and by the folder's path.
    'pages/login/login_controller.cpp': includes('login_controller.h', 'pages/login/login_controller.h'),
    'jump/jump_utils.cpp': includes('pages/login/login_controller.h'),
    'wiring/app_services.cpp': includes('jump/jump_utils.cpp', 'common/dialog/common_dialog.h'),
    'app_routes.h': includes(),
    'app_routes.cpp': includes('app_routes.h', 'pages/login/login_controller.h'),
    'app_main.cpp': includes('app_routes.h', 'wiring/app_services.cpp'),
    # A build-time tool's folder that includes nothing of app/.
    'assets/picture_tool.cpp': includes(),
}


def qml(body, imports='import QtQuick\nimport Vrel\n'):
    return imports + '\n' + body + '\n'


# QML files of the one module beside the clean tree: a screen's component, a
# home file, a widget, a shared component and the root view.
QML_TREE = {
    'pages/message/MessageBadge.qml': qml('Item {}'),
    'pages/home/PowerButton.qml': qml('Item {}'),
    'pages/home/HomePage.qml': qml('Item {\n    PowerButton {}\n    QuickButton {}\n    UnreadDot {}\n}'),
    'widgets/chrome/QuickButton.qml': qml('Rectangle {}'),
    'features_shared/message/UnreadDot.qml': qml('Item {\n    Spinner {}\n}'),
    'widgets/chrome/Spinner.qml': qml('Item {}'),
    'common/dialog/DialogCard.qml': qml('Item {}'),
    'Root.qml': qml('Item {\n    HomePage {}\n    DialogCard {}\n}'),
}


class CheckLayers(unittest.TestCase):
    def test_a_tree_in_order_passes(self):
        status, out = run_on(CLEAN)
        self.assertEqual(status, 0, out)

    def test_each_include_against_the_order_fails_and_is_named(self):
        # (what, the file added to the clean tree, its include, passes)
        cases = [
            ('a lower folder includes a higher one', 'vpn/network_detector.cpp', 'common/dialog/common_dialog.h',
             False),
            ('the lowest folder includes the highest', 'core/seams.h', 'wiring/app_services.cpp', False),
            ('vpn/ includes widgets/', 'vpn/route_pickers.h', 'widgets/chrome/app_bar.h', False),
            ('service/ includes common/', 'service/bootstrap.cpp', 'common/dialog/common_dialog.h', False),
            ('network/ includes event/', 'network/api.cpp', 'event/event_sdk.cpp', False),
            ('a folder includes a root file', 'routes/navigator.cpp', 'app_routes.h', False),
            ('the top folder includes a root file', 'wiring/routes.cpp', 'app_routes.h', False),
            ('a nested file includes a root file', 'pages/main/route_aware_widget.cpp', 'my_app.h', False),
            ('siblings: track/ includes network/', 'track/device.cpp', 'network/http_utils.h', False),
            ('siblings: network/ includes track/', 'network/api.cpp', 'track/device.h', False),
            ('siblings: models/ includes extension/', 'models/line.cpp', 'extension/strings.h', False),
            ('a folder missing from the table', 'gadgets/knob.cpp', 'utils/log.h', False),
            ('common/ sits above vpn/ and service/', 'common/notice.cpp', 'service/init_service.cpp', True),
            ('desktop/ includes the routes', 'desktop/window.cpp', 'routes/navigator.h', True),
            ('an include outside app/ is no layer', 'core/clock.cpp', 'vrel_async/clock.h', True),
            ('a screen includes another screen', 'pages/home/home_tabs.cpp', 'pages/login/login_controller.h',
             False),
            ('a screen includes another screen by a path beside it', 'pages/home/login_link.cpp',
             '../login/login_controller.h', False),
            ('a screen includes another screen\'s nested folder', 'pages/login/cards.cpp',
             'pages/home/cards/line_card.h', False),
            ('a screen includes a file directly in pages/', 'pages/login/shared.cpp', 'pages/screens.h', False),
            ('the shared layer includes a screen', 'features_shared/message/message_state.cpp',
             'pages/home/home_controller.h', False),
            ('the shared layer includes the composition root', 'features_shared/user/user_store.cpp',
             'wiring/app_services.cpp', False),
            ('a screen includes its nested folder', 'pages/home/home_controller.cpp', 'pages/home/cards/line_card.h',
             True),
            ('a screen includes the shared layer', 'pages/settings/settings_controller.cpp',
             'features_shared/login/login_manager.h', True),
            ('the shared layer includes widgets/', 'features_shared/media/feedback_media.cpp',
             'widgets/chrome/app_bar.h', True),
            ('the composition root includes a screen', 'wiring/main_route.cpp', 'pages/home/home_controller.h',
             True),
        ]
        extra = {'track/device.h': includes(), 'extension/strings.h': includes(), 'my_app.h': includes(),
                 'pages/screens.h': includes()}
        for what, file, name, passes in cases:
            with self.subTest(what):
                status, out = run_on({**CLEAN, **extra, file: includes(name)})
                if passes:
                    self.assertEqual(status, 0, out)
                    continue
                self.assertEqual(status, 1, out)
                offending = [line.strip() for line in out.splitlines() if line.startswith('  ')]
                self.assertEqual(len(offending), 1, out)
                self.assertTrue(offending[0].startswith(f'{file} includes "{name}"'), out)

    def test_each_qml_use_against_the_order_fails_and_is_named(self):
        # (what, the QML file added to the tree, its text, the use named or None when it passes)
        own_badge = {'pages/home/MessageBadge.qml': qml('Item {}')}
        cases = [
            ('a screen uses another screen\'s component', 'pages/home/HomeBar.qml',
             qml('Row {\n    MessageBadge { anchors.right: parent.right }\n}'), 'MessageBadge'),
            ('a screen declares a property of another screen\'s type', 'pages/profile/ProfilePage.qml',
             qml('Item {\n    property MessageBadge badge: null\n}'), 'MessageBadge'),
            ('a screen loads another screen\'s file by its URL', 'pages/home/HomeBar.qml',
             qml('Loader { source: "qrc:/Vrel/pages/message/MessageBadge.qml" }'),
             'qrc:/Vrel/pages/message/MessageBadge.qml'),
            ('a screen loads another screen\'s file by a path beside it', 'pages/home/HomeBar.qml',
             qml('Loader { source: Qt.resolvedUrl("../message/MessageBadge.qml") }'), '../message/MessageBadge.qml'),
            ('a screen imports another screen\'s folder', 'pages/home/HomeBar.qml',
             qml('Item {}', 'import QtQuick\nimport "../message"\n'), '../message'),
            ('a lower row uses a higher row\'s component', 'common/dialog/DialogIcon.qml',
             qml('Item {\n    QuickButton {}\n}'), 'QuickButton'),
            ('the shared layer uses a screen\'s component', 'features_shared/message/UnreadRow.qml',
             qml('Row {\n    MessageBadge {}\n}'), 'MessageBadge'),
            ('a folder uses the root view', 'widgets/chrome/Frame.qml',
             qml('Loader { source: "qrc:/Vrel/Root.qml" }'), 'qrc:/Vrel/Root.qml'),
            ('a screen uses a widgets component', 'pages/home/HomeBar.qml', qml('Row {\n    QuickButton {}\n}'),
             None),
            ('a screen uses its own folder\'s component', 'pages/home/HomeBar.qml',
             qml('Row {\n    PowerButton {}\n}'), None),
            ('a screen uses its own folder\'s file by its URL', 'pages/home/HomeBar.qml',
             qml('Loader { source: "qrc:/Vrel/pages/home/PowerButton.qml" }'), None),
            ('a screen uses the shared layer\'s component', 'pages/profile/ProfilePage.qml',
             qml('Row {\n    UnreadDot {}\n}'), None),
            ('a screen\'s own component of the same name comes first', 'pages/home/HomeBar.qml',
             qml('Row {\n    MessageBadge {}\n}'), None),
            ('another screen\'s type named in a comment or a text is no use', 'pages/home/HomeBar.qml',
             qml('// MessageBadge {}\nText {\n    text: "MessageBadge { }"\n    /* MessageBadge */\n}'), None),
            ('a member after a dot is no type', 'pages/home/HomeBar.qml',
             qml('Image {\n    fillMode: Image.MessageBadge\n}'), None),
        ]
        for what, file, text, named in cases:
            with self.subTest(what):
                extra = own_badge if what.endswith('comes first') else {}
                status, out = run_on({**CLEAN, **QML_TREE, **extra, file: text})
                if named is None:
                    self.assertEqual(status, 0, out)
                    continue
                self.assertEqual(status, 1, out)
                offending = [line.strip() for line in out.splitlines() if line.startswith('  ')]
                self.assertEqual(len(offending), 1, out)
                self.assertTrue(offending[0].startswith(f'{file} uses "{named}": '), out)

    def test_each_qml_address_in_cpp_against_the_order_fails_and_is_named(self):
        # (what, the C++ file added to the tree, the address it names, passes)
        home_page = 'qrc:/Vrel/pages/home/HomePage.qml'
        cases = [
            ('the shared layer names a screen\'s QML', 'features_shared/share/share_service.cpp', home_page, False),
            ('a screen names another screen\'s QML', 'pages/login/login_route.cpp', home_page, False),
            ('a lower row names a higher row\'s QML by the resources\' path', 'common/dialog/dialog_host.cpp',
             ':/Vrel/widgets/chrome/QuickButton.qml', False),
            ('a screen names its own QML', 'pages/home/home_route.cpp', home_page, True),
            ('a screen names the shared layer\'s QML', 'pages/profile/profile_route.cpp',
             'qrc:/Vrel/features_shared/message/UnreadDot.qml', True),
            ('the composition root names a screen\'s QML', 'wiring/main_route.cpp', home_page, True),
        ]
        for what, file, address, passes in cases:
            with self.subTest(what):
                source = f'const char *page = "{address}";\n'
                status, out = run_on({**CLEAN, **QML_TREE, file: source})
                if passes:
                    self.assertEqual(status, 0, out)
                    continue
                self.assertEqual(status, 1, out)
                offending = [line.strip() for line in out.splitlines() if line.startswith('  ')]
                self.assertEqual(len(offending), 1, out)
                self.assertTrue(offending[0].startswith(f'{file} names "{address}": '), out)

        # An address in a comment is no use.
        status, out = run_on({**CLEAN, **QML_TREE, 'features_shared/share/share_service.cpp':
                              f'// loads "{home_page}"\n/* "{home_page}" */\nint x;\n'})
        self.assertEqual(status, 0, out)

    def test_a_tree_in_order_with_its_qml_passes(self):
        status, out = run_on({**CLEAN, **QML_TREE})
        self.assertEqual(status, 0, out)

    def test_every_offending_include_is_listed(self):
        status, out = run_on({
            **CLEAN,
            'routes/navigator.cpp': includes('routes/navigator.h', 'app_routes.h', 'pages/login/login_controller.h'),
            'vpn/vpn_service.cpp': includes('common/dialog/common_dialog.h', 'utils/log.h'),
        })
        self.assertEqual(status, 1, out)
        offending = sorted(line.strip().split(':')[0] for line in out.splitlines() if line.startswith('  '))
        self.assertEqual(offending, [
            'routes/navigator.cpp includes "app_routes.h"',
            'routes/navigator.cpp includes "pages/login/login_controller.h"',
            'vpn/vpn_service.cpp includes "common/dialog/common_dialog.h"',
        ])


if __name__ == '__main__':
    unittest.main()
