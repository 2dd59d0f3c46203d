#!/usr/bin/env bash
# Sets up the machine, builds, and starts the client. Without a display it runs
# under a virtual one (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
build_dir=${VREL_BUILD_DIR:-build}
# The client places its window itself, which needs X11 (also under Wayland, through XWayland).
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
if [ -z "${DISPLAY:-}" ] && [ "$QT_QPA_PLATFORM" = xcb ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/bin/VrelPellora" "$@"
fi
exec "$build_dir/bin/VrelPellora" "$@"
