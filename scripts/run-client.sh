#!/usr/bin/env bash
# Sets up the machine, builds, and starts the client. Without a display it runs
# under a virtual one (xvfb-run).
#
# When no service origin is configured (no settings file, or one that names no
# "api.origin"), or with --demo, the client runs against the local demo service
# (vrel-demo-service): the service starts first, with its data in $VREL_DEMO_DIR
# (default $XDG_DATA_HOME/vrel-demo-service), and writes there the settings file
# the client is pointed at; the service stops when the client ends. Its request
# lines show on this terminal, its other output goes to service.log beside its data.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
args=()
for arg in "$@"; do
  if [ "$arg" = --demo ]; then demo=1; else args+=("$arg"); fi
done

build_dir=${VREL_BUILD_DIR:-build}
# The package check runs when the project's package list changed since its
# last successful run (the list's checksum is kept in the build folder), and
# the build configures only when it must: on a built tree the client starts
# at once. ./scripts/run-tests.sh always does both in full.
packages_stamp=$build_dir/.vrel-setup-packages
packages_sum=$(sha256sum scripts/setup.sh | cut -d' ' -f1)
if [ "$(cat "$packages_stamp" 2>/dev/null)" != "$packages_sum" ]; then
  bash scripts/setup.sh
  mkdir -p "$build_dir"
  echo "$packages_sum" >"$packages_stamp"
fi
bash scripts/build.sh --quick VrelPellora vrel-demo-service
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
settings=${VREL_SETTINGS_FILE:-$data_home/VrelPellora/settings.json}
reason="--demo"
if [ "$demo" = 0 ] && ! { [ -f "$settings" ] && grep -Eq '"api\.origin"[[:space:]]*:' "$settings"; }; then
  demo=1
  reason="no service origin configured"
fi

# The client places its window itself, which needs X11 (also under Wayland, through XWayland).
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
# The web engine's sandbox cannot run for root (the engine ends the program
# instead), as in a container or a root CI desktop; there it goes without it.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
client=("$build_dir/bin/VrelPellora")
if [ -z "${DISPLAY:-}" ] && [ "$QT_QPA_PLATFORM" = xcb ]; then
  client=(xvfb-run -a -s "-screen 0 1920x1080x24" "${client[@]}")
fi

if [ "$demo" = 0 ]; then
  exec "${client[@]}" "${args[@]}"
fi

demo_dir=${VREL_DEMO_DIR:-$data_home/vrel-demo-service}
[ -d "$demo_dir" ] || mkdir -p -m 700 "$demo_dir"
demo_settings=$demo_dir/client-settings.json
rm -f "$demo_settings"
"$build_dir/bin/vrel-demo-service" --data-dir "$demo_dir" --client-settings "$demo_settings" \
  2>"$demo_dir/service.log" &
demo_pid=$!
stop_demo() {
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
}
trap stop_demo EXIT
# The settings file appears once the service listens (at most 10 s).
for _ in $(seq 100); do
  if [ -s "$demo_settings" ] || ! kill -0 "$demo_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ ! -s "$demo_settings" ]; then
  echo "run-client: the demo service did not start:" >&2
  cat "$demo_dir/service.log" >&2
  exit 1
fi
origin=$(sed -n 's/^ *"api\.origin": *"\([^"]*\)".*/\1/p' "$demo_settings")
echo "run-client: $reason: the client runs against the demo service at $origin (data in $demo_dir)"
export VREL_SETTINGS_FILE=$demo_settings
status=0
"${client[@]}" "${args[@]}" || status=$?
exit "$status"
