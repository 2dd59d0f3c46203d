#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $VREL_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VREL_BUILD_DIR:-build}

# Let every clone of the project share one compiler cache: paths below the
# source folder are hashed relative to it, and the working directory (which
# -g would otherwise pull in) is left out of the hash.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The library's precompiled header is hashed once per build, not once per file
# that reads it.
export CCACHE_INODECACHE=${CCACHE_INODECACHE:-true}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
if command -v ccache >/dev/null 2>&1; then
  ccache --max-size=${VREL_CCACHE_SIZE:-8G} >/dev/null
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release} ${VREL_CMAKE_ARGS:-} >/dev/null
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
cmake --build "$build_dir" -j "$(nproc)"
