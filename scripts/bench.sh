#!/usr/bin/env bash
# Runs every benchmark program, K times in a row, and writes the figures
# into the documents that show them, each between its own markers:
#
#   README.md            perf-table:begin / perf-table:end   the last run
#   docs/isam.md         bench-runs:begin / bench-runs:end   every run, goals
#   docs/isam-shared.md  bench-runs:begin / bench-runs:end   every run
#
#   scripts/bench.sh [--runs=K] [BUILD_DIR]   K default 1; BUILD_DIR default
#                                             build-bench (a Release build)
#
# RB_BENCH_ROUNDS (default 5) sets the rounds of the engine benchmarks; each
# figure is the median of those rounds with the lowest and highest beside it.
# The programs' whole output is kept in BUILD_DIR/bench-logs/run-N/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=1
build=build-bench
for a in "$@"; do
  case "$a" in
    --runs=*) runs=${a#--runs=} ;;
    -h | --help)
      sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "bench.sh: unknown option $a (usage: scripts/bench.sh [--runs=K] [BUILD_DIR])" >&2
      exit 2
      ;;
    *) build=$a ;;
  esac
done
case "$runs" in '' | *[!0-9]* | 0)
  echo "bench.sh: --runs takes a count of 1 or more, not '$runs'" >&2
  exit 2
  ;;
esac
case "$build" in /*) ;; *) build="$root/$build" ;; esac
rounds=${RB_BENCH_ROUNDS:-5}
readme="$root/README.md"
isam_doc="$root/docs/isam.md"
shared_doc="$root/docs/isam-shared.md"
for f in "$readme:perf-table" "$isam_doc:bench-runs" "$shared_doc:bench-runs"; do
  file=${f%:*} tag=${f##*:}
  grep -qF "<!-- $tag:begin -->" "$file" && grep -qF "<!-- $tag:end -->" "$file" || {
    echo "bench.sh: $file lacks the markers <!-- $tag:begin --> / <!-- $tag:end -->" >&2
    exit 1
  }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target isam_bench isam_shared_bench serial_bench idle_cpu_bench

# A benchmark that fails stops the script: no figure of it is written.
failed() {
  echo "bench.sh: $1" >&2
  exit 1
}

# One run of every program into the directory $1.  A program that exits
# with an error fails the run; so does a Google Benchmark case that reports
# one (serial_bench without its rig: "no pseudo-terminal pair"), which the
# program itself ends with exit code 0.  idle_cpu_bench's exit code 1 is a
# missed goal, a result to show.
run_once() {
  local logs=$1 rc
  mkdir -p "$logs"
  cut -d' ' -f1-3 /proc/loadavg >"$logs/load"
  echo "== isam_bench"
  "$build/bench/isam/isam_bench" --rounds="$rounds" | tee "$logs/isam_bench.txt" ||
    failed "isam_bench failed (exit code $?)"
  echo "== isam_shared_bench"
  "$build/bench/isam_shared/isam_shared_bench" --rounds="$rounds" | tee "$logs/isam_shared_bench.txt" ||
    failed "isam_shared_bench failed (exit code $?)"
  echo "== serial_bench"
  "$build/bench/serial/serial_bench" --benchmark_format=json >"$logs/serial_bench.json" ||
    failed "serial_bench failed (exit code $?)"
  if grep -q '"error_occurred": true' "$logs/serial_bench.json"; then
    failed "serial_bench: $(sed -n 's/.*"error_message": "\(.*\)".*/\1/p' "$logs/serial_bench.json" | sort -u | paste -sd ';')"
  fi
  echo "== idle_cpu_bench"
  rc=0
  "$build/bench/platform_time/idle_cpu_bench" 3 | tee "$logs/idle_cpu_bench.txt" || rc=$?
  [ "$rc" -le 1 ] || failed "idle_cpu_bench failed (exit code $rc)"
}

rm -rf "$build/bench-logs"
for ((r = 1; r <= runs; ++r)); do
  echo "==== run $r of $runs"
  run_once "$build/bench-logs/run-$r"
done
logs="$build/bench-logs/run-$runs"

# ratio LOG CASE [DIR]: "median (lowest-highest)" of a RATIO line.
ratio() {
  awk -v c="$2" '$1 == "RATIO" && $2 == c { printf "%s (%s-%s)", $3, $4, $5; f = 1 }
                 END { if (!f) printf "n/a" }' "${3:-$logs}/$1"
}
# median LOG CASE DIR: the median of a RATIO line alone.
median() {
  awk -v c="$2" '$1 == "RATIO" && $2 == c { print $3; f = 1 } END { if (!f) print "n/a" }' "$3/$1"
}
# figure LOG CASE SIDE: a side's median from the figures lines.
figure() {
  awk -v c="$2" -v s="$3" '$1 == c { for (i = 2; i < NF; i++) if ($i == s) { printf "%.0f", $(i + 1); f = 1 } }
                           END { if (!f) printf "n/a" }' "$logs/$1"
}
# counter NAME COUNTER: a counter of one serial_bench run.
counter() {
  awk -v n="\"$1\"," -v c="\"$2\":" '$1 == "\"name\":" { cur = $2 }
                                     cur == n && $1 == c { v = $2; sub(",", "", v); printf "%.0f", v; f = 1; exit }
                                     END { if (!f) printf "n/a" }' "$logs/serial_bench.json"
}
# replace FILE TAG TEXT: what lies between the markers of TAG, nothing else.
replace() {
  local tmp
  tmp=$(mktemp)
  awk -v b="<!-- $2:begin -->" -v e="<!-- $2:end -->" -v t="$3" '
    $0 == b { print; print t; skip = 1; next }
    $0 == e { skip = 0 }
    !skip { print }' "$1" >"$tmp"
  cat "$tmp" >"$1"
  rm -f "$tmp"
}

i=isam_bench.txt
s=isam_shared_bench.txt
L=N:100000/cache:large
D=N:100000/cache:door
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
machine="$(nproc) cores of an $cpu (Linux $(uname -r))"
idle=$(awk '$1 == "Idle()" { for (i = 1; i < NF; i++) if ($(i + 1) == "%") v = $i } END { print v }' \
  "$logs/idle_cpu_bench.txt")
if [ "$runs" -gt 1 ]; then
  which="run $runs of $runs consecutive runs (all of them in [docs/isam.md](docs/isam.md))"
else
  which="one run"
fi

table=$(cat <<EOF
Measured $(date -u +%Y-%m-%d) by \`scripts/bench.sh --runs=$runs\` on $machine,
$which, load average $(cat "$logs/load") at its start; engine figures are the
median of $rounds rounds, lowest-highest in brackets, each ratio taken within a
round (above 1 = the engine is faster).

| What | Result | Reproduce |
|---|---|---|
| keyed-record engine vs SQLite, RBDATA workload, 100,000 records, large cache (throughput ratio; commit/close timed apart) | insert $(ratio $i insert/$L/vs:sqlite), FindExact+ReadRecord $(ratio $i find/$L/vs:sqlite), scan $(ratio $i scan/$L/vs:sqlite), remove/insert mix $(ratio $i mix/$L/vs:sqlite) | \`build-bench/bench/isam/isam_bench\` ([docs/isam.md](docs/isam.md)) |
| the same vs LMDB | insert $(ratio $i insert/$L/vs:lmdb), lookup $(ratio $i find/$L/vs:lmdb), scan $(ratio $i scan/$L/vs:lmdb), mix $(ratio $i mix/$L/vs:lmdb) | same |
| the same with the door's 25,000-byte cache, vs SQLite | insert $(ratio $i insert/$D/vs:sqlite), lookup $(ratio $i find/$D/vs:sqlite), scan $(ratio $i scan/$D/vs:sqlite), mix $(ratio $i mix/$D/vs:sqlite) | same |
| RebuildFileSet as CVTRB runs it, vs SQLite load + two indexes, 100,000 records | $(ratio $s rebuild/N:100000/budget:default/vs:sqlite-load) at the default budget, $(ratio $s rebuild/N:100000/budget:large/vs:sqlite-load) with \`RB_MEMORY\` 256 MB | \`build-bench/bench/isam_shared/isam_shared_bench\` ([docs/isam-shared.md](docs/isam-shared.md)) |
| one journaled insert with both keys (network on) vs SQLite WAL, synchronous=NORMAL | $(ratio $s journaled/net:on/vs:sqlite-wal); $(figure $s journaled/net:on engine) µs vs $(figure $s insert1 sqlite-wal) µs | same |
| serial: driver + emulated 16550A + pty at 115,200 baud | receive $(counter Receive/paced_at_line_rate/iterations:1/manual_time pct_of_line_rate) % of the line rate, $(counter Receive/paced_at_line_rate/iterations:1/manual_time lost_or_wrong) lost; transmit $(( $(counter Transmit/iterations:1/manual_time bytes_per_s) / 1000 )) kB/s | \`build-bench/bench/serial/serial_bench\` ([docs/serial.md](docs/serial.md)) |
| CPU of a program in the clock's idle wait | ${idle:-n/a} % of a core | \`build-bench/bench/platform_time/idle_cpu_bench 3\` |
EOF
)
replace "$readme" perf-table "$table"
echo "== README.md performance table written"

# runs_table ROW...: one row per "label|log|case|goal" (goal may be empty),
# a column per run, and whether the goal held (the median) in every run.
runs_table() {
  local head="| Case |" rule="|---|" row label log case goal r m cells held
  for ((r = 1; r <= runs; ++r)); do head+=" run $r |"; rule+="---|"; done
  echo "Measured $(date -u +%Y-%m-%d) by \`scripts/bench.sh --runs=$runs\` on $machine;"
  echo -n "load average at the start of each run:"
  for ((r = 1; r <= runs; ++r)); do echo -n " $(cut -d' ' -f1 "$build/bench-logs/run-$r/load")"; done
  echo ". Ratio median (lowest-highest) of $rounds rounds, 100,000 records."
  echo
  echo "$head goal | held |"
  echo "$rule---|---|"
  for row in "$@"; do
    IFS='|' read -r label log case goal <<<"$row"
    cells="" held=yes
    for ((r = 1; r <= runs; ++r)); do
      cells+=" $(ratio "$log" "$case" "$build/bench-logs/run-$r") |"
      m=$(median "$log" "$case" "$build/bench-logs/run-$r")
      if [ -n "$goal" ] && ! awk -v m="$m" -v g="$goal" 'BEGIN { exit !(m != "n/a" && m + 0 >= g + 0) }'; then
        held=no
      fi
    done
    if [ -n "$goal" ]; then
      echo "| $label |$cells ≥ $goal | $held |"
    else
      echo "| $label |$cells | |"
    fi
  done
}

isam_rows=(
  "insert, large cache, vs SQLite|$i|insert/$L/vs:sqlite|2"
  "FindExact + ReadRecord, large cache, vs SQLite|$i|find/$L/vs:sqlite|2.5"
  "StepNext scan of both keys, large cache, vs SQLite|$i|scan/$L/vs:sqlite|2.5"
  "remove + insert mix, large cache, vs SQLite (close apart)|$i|mix/$L/vs:sqlite|2"
  "FindExact + ReadRecord vs LMDB|$i|find/$L/vs:lmdb|0.8"
  "insert vs LMDB|$i|insert/$L/vs:lmdb|"
  "scan vs LMDB|$i|scan/$L/vs:lmdb|"
  "mix vs LMDB|$i|mix/$L/vs:lmdb|"
  "insert, door cache, vs SQLite|$i|insert/$D/vs:sqlite|1"
  "lookup, door cache, vs SQLite|$i|find/$D/vs:sqlite|1"
  "scan, door cache, vs SQLite|$i|scan/$D/vs:sqlite|1"
  "mix, door cache, vs SQLite|$i|mix/$D/vs:sqlite|1"
  "rebuild, default budget, vs SQLite load|$s|rebuild/N:100000/budget:default/vs:sqlite-load|0.5"
  "rebuild, 256 MB budget, vs SQLite load|$s|rebuild/N:100000/budget:large/vs:sqlite-load|1"
  "journaled insert (network on) vs SQLite WAL/NORMAL|$s|journaled/net:on/vs:sqlite-wal|1.2"
)
shared_rows=(
  "rebuild/100000, default budget|$s|rebuild/N:100000/budget:default/vs:sqlite-load|0.5"
  "rebuild/100000, 256 MB|$s|rebuild/N:100000/budget:large/vs:sqlite-load|1"
  "journaled insert, network on|$s|journaled/net:on/vs:sqlite-wal|1.2"
  "journaled insert, single-user (committed)|$s|journaled/net:off/vs:sqlite-wal|"
  "the door's RBDATA append (one unit), network on|$s|door-append/net:on/vs:sqlite-wal|"
)
replace "$isam_doc" bench-runs "$(runs_table "${isam_rows[@]}")"
replace "$shared_doc" bench-runs "$(runs_table "${shared_rows[@]}")"
echo "== docs/isam.md and docs/isam-shared.md run tables written"
