#!/usr/bin/env python3
"""The unity names check (scripts/check-unity-names.py) on small trees of its own.

Each case writes a library tree (app/) and a test tree (tests/, with the
CMakeLists.txt that lists its programs) into a temporary folder, runs the
script on them and reads its exit status and the names it reports.
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-unity-names.py')


def run_on(files):
    """Writes {path under the top: text} into a temporary folder and runs the
    check on its app/ and tests/."""
    with tempfile.TemporaryDirectory() as top:
        for tree in ('app', 'tests'):
            os.makedirs(os.path.join(top, tree), exist_ok=True)
        for path, text in files.items():
            full = os.path.join(top, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as fh:
                fh.write(text)
        done = subprocess.run([sys.executable, SCRIPT, os.path.join(top, 'app'), '--tests',
                               os.path.join(top, 'tests')], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


def reported(out):
    """{name: [file:line, ...]} of each name the check reports."""
    found = {}
    for line in out.splitlines():
        if line.startswith('  ') and ' in ' in line:
            head, _, places = line.strip().partition(': ')
            found[head.split(' in ')[0]] = places.split(', ')
    return found


# A folder of the library whose files keep their own names: it passes.
CLEAN = {
    'app/vpn/route_info.cpp': '''#include "vpn/route_info.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kRouteTag = QStringLiteral("[RouteInfo] ");

bool readMember(const Json &json, const char *key, std::optional<qint64> &out)
{
    return true;
}

} // namespace

std::optional<RouteInfo> RouteInfo::fromJson(const Json &json)
{
    return std::nullopt;
}
''',
    'app/vpn/proxy_start.cpp': '''namespace {

const QString kStartTag = QStringLiteral("[ProxyStart] ");

std::string plain(const QString &value)
{
    return value.toStdString();
}

} // namespace

QString ProxyStartRequest::logText() const
{
    return QString::fromStdString(plain(token));
}
''',
    'app/vpn/route_info.h': '''#pragma once
namespace {
// A header is no unit's own file: its names are not file-local here.
const QString kTag = QStringLiteral("[Header] ");
}
''',
}

# Two lines where the first file defines `kTag`, the second a line later.
TAG_A = 'namespace {\nconst QString kTag = QStringLiteral("[A] ");\n} // namespace\n'
TAG_B = '\nnamespace {\nconst QString kTag = QStringLiteral("[B] ");\n} // namespace\n'


class LibraryFolders(unittest.TestCase):
    def test_a_folder_of_unique_names_passes(self):
        status, out = run_on(CLEAN)
        self.assertEqual(status, 0, out)
        self.assertEqual(reported(out), {})

    def test_the_same_constant_in_two_files_of_a_folder_names_both(self):
        status, out = run_on({**CLEAN, 'app/vpn/a.cpp': TAG_A, 'app/vpn/b.cpp': TAG_B})
        self.assertEqual(status, 1, out)
        self.assertEqual(reported(out), {'kTag': ['app/vpn/a.cpp:2', 'app/vpn/b.cpp:3']}, out)
        self.assertIn('  kTag in app/vpn/: app/vpn/a.cpp:2, app/vpn/b.cpp:3', out.splitlines(), out)

    def test_a_name_defined_by_three_files_is_one_group(self):
        status, out = run_on({**CLEAN, 'app/vpn/a.cpp': TAG_A, 'app/vpn/b.cpp': TAG_B, 'app/vpn/c.cpp': TAG_A})
        self.assertEqual(status, 1, out)
        self.assertEqual(reported(out), {'kTag': ['app/vpn/a.cpp:2', 'app/vpn/b.cpp:3', 'app/vpn/c.cpp:2']}, out)

    def test_what_two_files_of_one_folder_may_not_both_define(self):
        # (what, the first file's text, the second's, the name reported)
        cases = [
            ('a static function at file scope', 'static void logFailure(int code)\n{\n}\n',
             'static void logFailure(const QString &what) { Log::e(what); }\n', 'logFailure'),
            ('a static variable in a named namespace', 'namespace vrel {\nstatic int counter = 0;\n}\n',
             'static std::atomic<int> counter{0};\n', 'counter'),
            ('two overload-distinct functions of one name',
             'namespace {\nbool take(const Json &json, std::optional<qint64> &out)\n{\n    return true;\n}\n}\n',
             'namespace {\nbool take(const Json &json, std::optional<QString> &out, QString *error)\n{\n'
             '    return true;\n}\n}\n', 'take'),
            ('a name in a namespace inside an anonymous one',
             'namespace {\nnamespace detail {\nint limit()\n{\n    return 1;\n}\n}\n}\n',
             'namespace {\nconstexpr int limit = 2;\n}\n', 'limit'),
            ('an anonymous namespace inside a named one',
             'namespace vrel {\nnamespace {\nconstexpr int kRetries = 3;\n}\n}\n',
             'namespace vrel::json {\nnamespace {\nconstexpr int kRetries = 4;\n}\n}\n', 'kRetries'),
            ('a struct', 'namespace {\nstruct Probe {\n    int port = 0;\n};\n}\n',
             'namespace {\nstruct Probe final : Base {\n    QString host;\n};\n}\n', 'Probe'),
            ('an enum and a class of one name', 'namespace {\nenum class Verdict { reachable, unreachable };\n}\n',
             'namespace {\nclass Verdict {\n};\n}\n', 'Verdict'),
            ('an enumerator of a plain enum', 'namespace {\nenum Mode { global, smart };\n}\n',
             'namespace {\nconst char *smart = "smart";\n}\n', 'smart'),
            ('aliases of two types', 'namespace {\nusing Json = nlohmann::json;\n}\n',
             'namespace {\nusing Json = nlohmann::ordered_json;\n}\n', 'Json'),
            ('a typedef and an alias', 'namespace {\ntypedef QMap<QString, int> Counts;\n}\n',
             'namespace {\nusing Counts = QHash<QString, int>;\n}\n', 'Counts'),
            ('a function template', 'namespace {\ntemplate<typename T>\nT parsed(const Json &json)\n{\n'
             '    return T();\n}\n}\n', 'namespace {\nQString parsed(const QString &text)\n{\n    return text;\n}\n}\n',
             'parsed'),
            ('a lambda held by a constant', 'namespace {\nconst auto describe = [](int code) {\n'
             '    return QString::number(code);\n};\n}\n',
             'namespace {\nQString describe(int code)\n{\n    return {};\n}\n}\n', 'describe'),
        ]
        for what, first, second, name in cases:
            with self.subTest(what):
                status, out = run_on({**CLEAN, 'app/vpn/first.cpp': first, 'app/vpn/second.cpp': second})
                self.assertEqual(status, 1, out)
                found = reported(out)
                self.assertEqual(list(found), [name], out)
                self.assertEqual([place.split(':')[0] for place in found[name]],
                                 ['app/vpn/first.cpp', 'app/vpn/second.cpp'], out)

    def test_what_two_files_of_one_folder_may_both_have(self):
        # (what, the files added to the clean tree)
        first, second = 'app/vpn/first.cpp', 'app/vpn/second.cpp'
        cases = [
            ('one name in two folders', {first: TAG_A, 'app/pages/membership/second.cpp': TAG_B}),
            ('a static member function and a function-local static', {
                first: 'class Probe {\npublic:\n    static int limit();\n    static inline int count = 0;\n};\n'
                       'int Probe::limit()\n{\n    static int limit = 3;\n    return limit;\n}\n',
                second: 'namespace {\nstruct Holder {\n    static int limit() { return 1; }\n};\n}\n'
                        'void run()\n{\n    static const QString limit = QStringLiteral("x");\n}\n'}),
            ('a name only in a comment or a string', {
                first: 'namespace {\n// const QString kTag = QStringLiteral("[A] ");\n'
                       'const char *kHelp = "namespace { const QString kTag; }";\n/* static void kTag() {} */\n}\n',
                second: TAG_B}),
            ('overloads in one file', {
                first: 'namespace {\nvoid put(Json &json, const char *key, qint64 value)\n{\n}\n'
                       'void put(Json &json, const char *key, const QString &value)\n{\n}\n}\n'
                       'static void put(Json &json, const char *key, double value)\n{\n}\n'}),
            ('the same alias of the same type', {
                first: 'namespace {\nusing Json = nlohmann::ordered_json;\n}\n',
                second: 'namespace {\nusing Json =  nlohmann :: ordered_json ;\n}\n'}),
            ('a forward declaration and a definition', {
                first: 'namespace {\nstruct Probe;\n}\n', second: 'namespace {\nstruct Probe {\n};\n}\n'}),
            ('a qualified definition and a name of a named namespace', {
                first: 'const QString Probe::kTag = QStringLiteral("[Probe] ");\nnamespace vrel {\nint count()\n{\n'
                       '    return 0;\n}\n}\n',
                second: 'namespace {\nconst QString kTag = QStringLiteral("[B] ");\nint count()\n{\n'
                        '    return 1;\n}\n}\n'}),
            ('an enumerator of a scoped enum', {
                first: 'namespace {\nenum class Mode { global, smart };\n}\n',
                second: 'namespace {\nconst char *smart = "smart";\n}\n'}),
            ('an out-of-line member, a using-declaration and a macro', {
                first: 'namespace {\nusing vrel::async::Clock;\n}\nQ_LOGGING_CATEGORY(lcProbe, "probe")\n'
                       'void Probe::run()\n{\n}\n',
                second: 'namespace {\nusing vrel::async::Clock;\nconst char *lcProbe = "x";\nvoid run()\n{\n}\n}\n'}),
        ]
        for what, files in cases:
            with self.subTest(what):
                status, out = run_on({**CLEAN, **files})
                self.assertEqual(status, 0, out)

    def test_a_file_that_cannot_be_read_fails(self):
        status, out = run_on({**CLEAN, 'app/vpn/broken.cpp': 'namespace {\nvoid run()\n{\n}\n'})
        self.assertEqual(status, 1, out)
        self.assertIn('app/vpn/broken.cpp:0: cannot be read', out)


# Two test programs: one over files of two folders and of a tree beside
# tests/, one whose file compiles on its own.
TESTS_CMAKE = '''vrel_add_test(fakes_tests
  SOURCES
    fakes/fake_server_test.cpp
  LIBS vrel_fakes)
foreach(area pages)
  add_subdirectory(${area})
endforeach()
'''
PAGES_CMAKE = '''# Each program lists its files in the order of their names.
vrel_add_test(pages_tests
  SOURCES
    ${CMAKE_SOURCE_DIR}/runner/quit_signals.cpp
    main/main_controller_test.cpp
    pages_support.h
    splash/splash_test.cpp
  LIBS app Qt6::Quick)
vrel_add_test(home_tests NO_LIBRARY_SERVICES
  SOURCES
    home/home_controller_test.cpp
    "${CMAKE_CURRENT_SOURCE_DIR}/home/boost_presenter_test.cpp"
  LIBS app)
set_source_files_properties(home/boost_presenter_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
'''
LISTED = ('main/main_controller_test.cpp', 'splash/splash_test.cpp', 'home/home_controller_test.cpp',
          'home/boost_presenter_test.cpp')
ACCOUNT = 'namespace {\nInitInfo account(const char *uid)\n{\n    return {};\n}\n} // namespace\n'


class TestPrograms(unittest.TestCase):
    def tree(self, **files):
        return {**CLEAN, 'tests/CMakeLists.txt': TESTS_CMAKE, 'tests/pages/CMakeLists.txt': PAGES_CMAKE,
                'tests/fakes/fake_server_test.cpp': ACCOUNT, 'runner/quit_signals.cpp': 'void quitOn() {}\n',
                **{f'tests/pages/{path}': '' for path in LISTED}, **files}

    def test_programs_of_unique_names_pass(self):
        # The same helper in two programs, in a file compiled on its own and
        # in a file of no program.
        status, out = run_on(self.tree(**{
            'tests/pages/main/main_controller_test.cpp': ACCOUNT,
            'tests/pages/home/home_controller_test.cpp': ACCOUNT,
            'tests/pages/home/boost_presenter_test.cpp': ACCOUNT,
            'tests/pages/home/unlisted_test.cpp': ACCOUNT,
        }))
        self.assertEqual(status, 0, out)

    def test_one_name_in_two_folders_of_one_program_names_both(self):
        status, out = run_on(self.tree(**{
            'tests/pages/main/main_controller_test.cpp': '\n' + ACCOUNT,
            'tests/pages/splash/splash_test.cpp': ACCOUNT,
        }))
        self.assertEqual(status, 1, out)
        self.assertEqual(reported(out), {'account': ['tests/pages/main/main_controller_test.cpp:3',
                                                     'tests/pages/splash/splash_test.cpp:2']}, out)
        self.assertIn('the program pages_tests', out)

    def test_a_file_from_beside_the_tests_counts_in_its_program(self):
        status, out = run_on(self.tree(**{
            'tests/pages/splash/splash_test.cpp': 'static void quitOn()\n{\n}\n',
            'runner/quit_signals.cpp': 'static void quitOn()\n{\n}\n',
        }))
        self.assertEqual(status, 1, out)
        self.assertEqual(reported(out), {'quitOn': ['runner/quit_signals.cpp:1',
                                                    'tests/pages/splash/splash_test.cpp:1']}, out)

    def test_a_listed_file_that_is_missing_fails(self):
        status, out = run_on({**self.tree(), 'tests/pages/CMakeLists.txt': PAGES_CMAKE.replace(
            'splash/splash_test.cpp', 'splash/gone_test.cpp')})
        self.assertEqual(status, 1, out)
        self.assertIn('tests/pages/splash/gone_test.cpp:0: no such file', out)


if __name__ == '__main__':
    unittest.main()
