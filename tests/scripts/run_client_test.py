#!/usr/bin/env python3
"""How ./scripts/run-client.sh prepares a start, on small trees of its own.

Each case copies the run and build scripts into a temporary tree beside a
package check, `cmake`, `ninja` and a client that only write down that they
ran, starts the run script there and reads what ran. On a built tree the
client starts without the package check and without configuring; a changed
package list or CMake file, or a tree never configured, brings them back.
"""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts')

# The stand-ins append one line to $RUN_LOG each time they run. `cmake -S`
# writes the build folder's configuration; `ninja -n build.ninja` has work to
# do while $STALE_FILE exists (a CMake file changed since the configure).
SETUP = '#!/usr/bin/env bash\necho setup >>"$RUN_LOG"\n[ ! -f "$SETUP_FAILS" ]\n'
CMAKE = '''#!/usr/bin/env bash
if [ "$1" = -S ]; then
  echo configure >>"$RUN_LOG"
  mkdir -p "$4"
  touch "$4/CMakeCache.txt" "$4/build.ninja"
  rm -f "$STALE_FILE"
else
  echo "build $*" >>"$RUN_LOG"
fi
'''
NINJA = '''#!/usr/bin/env bash
if [ -f "$STALE_FILE" ]; then echo '[1/1] Re-running CMake...'; else echo 'ninja: no work to do.'; fi
'''
CLIENT = '#!/usr/bin/env bash\necho client >>"$RUN_LOG"\n'


def executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as fh:
        fh.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class RunClient(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        tree = os.path.join(self.top, 'tree')
        for name in ('run-client.sh', 'build.sh'):
            os.makedirs(os.path.join(tree, 'scripts'), exist_ok=True)
            shutil.copy(os.path.join(SCRIPTS, name), os.path.join(tree, 'scripts', name))
        self.setup_script = os.path.join(tree, 'scripts', 'setup.sh')
        executable(self.setup_script, SETUP)
        tools = os.path.join(self.top, 'tools')
        executable(os.path.join(tools, 'cmake'), CMAKE)
        executable(os.path.join(tools, 'ninja'), NINJA)
        executable(os.path.join(tools, 'ccache'), '#!/usr/bin/env bash\n')
        # The client is built by the stand-in build, as the real one is.
        executable(os.path.join(tree, 'build', 'bin', 'VrelPellora'), CLIENT)
        settings = os.path.join(self.top, 'settings.json')
        with open(settings, 'w', encoding='utf-8') as fh:
            fh.write('{"api.origin": "https://127.0.0.1:9"}\n')
        self.log = os.path.join(self.top, 'run.log')
        self.stale = os.path.join(self.top, 'stale')
        self.setup_fails = os.path.join(self.top, 'setup-fails')
        self.tree = tree
        self.env = dict(os.environ, PATH=tools + os.pathsep + os.environ['PATH'], RUN_LOG=self.log,
                        STALE_FILE=self.stale, SETUP_FAILS=self.setup_fails, VREL_SETTINGS_FILE=settings,
                        QT_QPA_PLATFORM='offscreen', XDG_DATA_HOME=os.path.join(self.top, 'data'))
        for name in ('VREL_BUILD_DIR', 'VREL_CMAKE_ARGS', 'CMAKE_BUILD_TYPE'):
            self.env.pop(name, None)

    def run_client(self):
        """Runs the script; returns its exit status and what ran, in order."""
        if os.path.exists(self.log):
            os.remove(self.log)
        done = subprocess.run(['bash', 'scripts/run-client.sh'], cwd=self.tree, env=self.env,
                              capture_output=True, text=True, timeout=60)
        ran = []
        if os.path.exists(self.log):
            with open(self.log, encoding='utf-8') as fh:
                ran = [line.split(' ')[0] for line in fh.read().splitlines()]
        return done.returncode, ran

    def test_each_start_prepares_only_what_changed(self):
        full = ['setup', 'configure', 'build', 'client']
        quick = ['build', 'client']
        cases = [
            ('a tree never configured', lambda: None, full),
            ('a built tree', lambda: None, quick),
            ('a built tree, again', lambda: None, quick),
            ('a CMake file changed', lambda: open(self.stale, 'w').close(), ['configure', 'build', 'client']),
            ('the package list changed', lambda: self.append_to_setup('# one more package\n'),
             ['setup', 'build', 'client']),
            ('the build folder lost its configuration',
             lambda: os.remove(os.path.join(self.tree, 'build', 'CMakeCache.txt')), ['configure', 'build', 'client']),
            ('other configure options', lambda: self.env.update(VREL_CMAKE_ARGS='-DVREL_SANITIZE=ON'),
             ['configure', 'build', 'client']),
            ('after all that, a built tree', lambda: None, quick),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                change()
                status, ran = self.run_client()
                self.assertEqual(status, 0)
                self.assertEqual(ran, expected)

    def test_a_failed_package_check_is_run_again_next_time(self):
        open(self.setup_fails, 'w').close()
        status, ran = self.run_client()
        self.assertNotEqual(status, 0)
        self.assertEqual(ran, ['setup'])
        os.remove(self.setup_fails)
        status, ran = self.run_client()
        self.assertEqual(status, 0)
        self.assertEqual(ran, ['setup', 'configure', 'build', 'client'])

    def test_the_quick_build_builds_the_client_and_the_demo_service_only(self):
        self.run_client()
        self.run_client()
        with open(self.log, encoding='utf-8') as fh:
            builds = [line for line in fh.read().splitlines() if line.startswith('build ')]
        self.assertEqual(len(builds), 1)
        self.assertIn('--target VrelPellora vrel-demo-service', builds[0])

    def append_to_setup(self, text):
        with open(self.setup_script, 'a', encoding='utf-8') as fh:
            fh.write(text)


if __name__ == '__main__':
    unittest.main()
