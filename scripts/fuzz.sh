#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer + AddressSanitizer) and runs
# each for a bounded time.  Usage: scripts/fuzz.sh [BUILD_DIR] [SECONDS]
#
# A fuzz target is an executable named *_fuzz under BUILD_DIR/fuzz/.  When a
# program <target>_seeds is built beside it, it is run first with the corpus
# directory as argument to write the seed inputs.  A finding (crash, leak,
# time-out) makes the script fail; the reproducer stays in BUILD_DIR/findings,
# with each target's log (its tail is shown on a finding).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-60}
case $build in /*) ;; *) build=$root/$build ;; esac

"$root/scripts/deps.sh" fuzz
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRB_FUZZ=ON -DBUILD_TESTING=OFF -DRB_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzz\(_seeds\)\{0,1\}\): phony$/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "no fuzz targets"
  exit 0
fi
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

mkdir -p "$build/findings"
status=0
for exe in $(find "$build/fuzz" -type f -name '*_fuzz' -perm -u+x | sort); do
  name=$(basename "$exe")
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  if [ -x "${exe}_seeds" ]; then "${exe}_seeds" "$corpus"; fi
  echo "== $name for ${seconds}s"
  log=$build/findings/$name.log
  if (cd "$build/findings" && ASAN_OPTIONS=detect_leaks=1 "$exe" "$corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name-" >"$log" 2>&1); then
    grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
  else
    tail -n 60 "$log"
    echo "finding in $name (see $build/findings)"
    status=1
  fi
done
exit $status
