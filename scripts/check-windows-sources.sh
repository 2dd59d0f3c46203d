#!/usr/bin/env bash
# Compiles Windows-only sources with mingw-w64 (syntax and types, no link), so
# the Windows side of the program keeps building on a Linux machine.
# usage: check-windows-sources.sh INCLUDE_DIR FILE...
set -euo pipefail
include_dir=$1; shift
cxx=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
if [ -z "$cxx" ]; then
  echo "mingw-w64 g++ not found; run scripts/setup.sh" >&2
  exit 1
fi
status=0
for f in "$@"; do
  if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -DUNICODE -D_UNICODE -DNOMINMAX -I"$include_dir" "$f"; then
    echo "ok   $f"
  else
    echo "FAIL $f"
    status=1
  fi
done
exit $status
