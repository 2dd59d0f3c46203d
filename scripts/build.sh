#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $VREL_BUILD_DIR).
#
#   scripts/build.sh                      configure, then build everything
#   scripts/build.sh --quick target...    configure only when the build folder
#                                         has no configuration, a CMake file
#                                         changed since, or the configure
#                                         options differ; then build the targets
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VREL_BUILD_DIR:-build}

quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
targets=("$@")

# Let every clone of the project share one compiler cache: paths below the
# source folder are hashed relative to it, and the working directory (which
# -g would otherwise pull in) is left out of the hash.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The library's precompiled header is hashed once per build, not once per file
# that reads it.
export CCACHE_INODECACHE=${CCACHE_INODECACHE:-true}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

configure_args=(-G Ninja "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release}")
# shellcheck disable=SC2206 # the extra options are words
configure_args+=(${VREL_CMAKE_ARGS:-})
# The options of the last configure, to tell a changed request from none.
options_file=$build_dir/.vrel-configure-options

configured() {
  [ -f "$build_dir/CMakeCache.txt" ] && [ -f "$build_dir/build.ninja" ] &&
    [ "$(cat "$options_file" 2>/dev/null)" = "${configure_args[*]}" ] &&
    # Ninja knows every file the configuration read: nothing to do for its own
    # build file means no CMake file changed.
    ninja -C "$build_dir" -n build.ninja 2>/dev/null | grep -q '^ninja: no work to do'
}

if [ $quick = 0 ] || ! configured; then
  if command -v ccache >/dev/null 2>&1; then
    ccache --max-size=${VREL_CCACHE_SIZE:-8G} >/dev/null
  fi
  cmake -S . -B "$build_dir" "${configure_args[@]}" >/dev/null
  echo "${configure_args[*]}" >"$options_file"
  # A header added to a target after its last moc run is not seen by the moc
  # step's own dependency file; a moc settings file newer than the step's stamp
  # makes the step run again.
  for info in $(find "$build_dir" -path '*_autogen.dir/AutogenInfo.json' 2>/dev/null); do
    target_dir=$(dirname "$(dirname "$(dirname "$info")")")
    name=$(basename "$(dirname "$info")" .dir)
    stamp="$target_dir/$name/timestamp"
    if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then
      rm -f "$stamp"
    fi
  done
fi
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$build_dir" -j "$(nproc)"
fi
