#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
#   ./scripts/run-tests.sh              the plain build in build/
#   ./scripts/run-tests.sh --sanitize   an AddressSanitizer + UndefinedBehaviorSanitizer
#                                       build in build-sanitize/, the whole suite on it
# Further arguments go to ctest (e.g. -R proxy).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
if [ "${1:-}" = --sanitize ]; then
  sanitize=1
  shift
fi

bash scripts/setup.sh
if [ $sanitize = 1 ]; then
  export VREL_BUILD_DIR=${VREL_BUILD_DIR:-build-sanitize}
  # Debug information, so that the reports name files and lines.
  export CMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo}
  export VREL_CMAKE_ARGS="${VREL_CMAKE_ARGS:-} -DVREL_SANITIZE=ON"
  # Leaks are not checked: Qt's and the desktop libraries' one-time allocations
  # would bury our own reports. No strict string checks either: they take the
  # X keyboard library's lawful strndup of an unterminated reply for an overflow.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
bash scripts/build.sh
build_dir=${VREL_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
export XDG_RUNTIME_DIR=$runtime_dir
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
