#!/usr/bin/env bash
# Builds everything and runs every test.  Usage: scripts/test.sh [build-dir]
# RB_SANITIZE=1 builds with AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
build=${1:-$root/build}
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON)
if [ "${RB_SANITIZE:-0}" = 1 ]; then
  flags+=(-DRB_SANITIZE=ON -DRB_BENCH=OFF)
else
  flags+=(-DRB_BENCH=ON)
fi
cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
