#!/usr/bin/env bash
# Runs every benchmark program, K times in a row, and writes the figures
# into the documents that show them, each between its own markers:
#
#   README.md            perf-table:begin / perf-table:end   the last run, goals
#   docs/isam.md         bench-runs:begin / bench-runs:end   every run, goals
#   docs/isam-shared.md  bench-runs:begin / bench-runs:end   every run, goals
#
#   scripts/bench.sh [--runs=K] [--rounds=R] [--big] [BUILD_DIR]
#     K runs (default 1); R rounds of each engine benchmark (default
#     RB_BENCH_ROUNDS, else 5); --big adds the 1,000,000-record cases;
#     BUILD_DIR default build-bench (a Release build)
#   scripts/bench.sh --tables-only [BUILD_DIR]
#     writes the tables again from the runs the last call left in
#     BUILD_DIR/bench-logs, measuring nothing
#
# Each figure is the median of the rounds with the lowest and highest
# beside it; a goal held when the median met it in every run.  The
# programs' whole output is kept in BUILD_DIR/bench-logs/run-N/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=1
rounds=${RB_BENCH_ROUNDS:-5}
big=()
tables_only=0
build=build-bench
usage="usage: scripts/bench.sh [--runs=K] [--rounds=R] [--big] [BUILD_DIR] | --tables-only [BUILD_DIR]"
for a in "$@"; do
  case "$a" in
    --runs=*) runs=${a#--runs=} ;;
    --rounds=*) rounds=${a#--rounds=} ;;
    --big) big=(--big) ;;
    --tables-only) tables_only=1 ;;
    -h | --help)
      sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "bench.sh: unknown option $a ($usage)" >&2
      exit 2
      ;;
    *) build=$a ;;
  esac
done
for v in "runs:$runs" "rounds:$rounds"; do
  case "${v#*:}" in '' | *[!0-9]* | 0)
    echo "bench.sh: --${v%%:*} takes a count of 1 or more, not '${v#*:}'" >&2
    exit 2
    ;;
  esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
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
  "$build/bench/isam/isam_bench" --rounds="$rounds" "${big[@]}" | tee "$logs/isam_bench.txt" ||
    failed "isam_bench failed (exit code $?)"
  echo "== isam_shared_bench"
  "$build/bench/isam_shared/isam_shared_bench" --rounds="$rounds" "${big[@]}" | tee "$logs/isam_shared_bench.txt" ||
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

if [ "$tables_only" = 1 ]; then
  [ -f "$build/bench-logs/command" ] || failed "$build/bench-logs: no runs to write the tables from"
  runs=$(find "$build/bench-logs" -maxdepth 1 -name 'run-*' -type d | wc -l)
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j8 --target isam_bench isam_shared_bench serial_bench idle_cpu_bench
  rm -rf "$build/bench-logs"
  for ((r = 1; r <= runs; ++r)); do
    echo "==== run $r of $runs"
    run_once "$build/bench-logs/run-$r"
  done
  echo "scripts/bench.sh --runs=$runs --rounds=$rounds${big:+ --big}" >"$build/bench-logs/command"
  date -u +%Y-%m-%d >"$build/bench-logs/date"
fi
logs="$build/bench-logs/run-$runs"
command=$(cat "$build/bench-logs/command")
measured=$(cat "$build/bench-logs/date")
rounds=$(awk '$1 == "median" { print $4; exit }' "$logs/isam_bench.txt")

# ratio LOG CASE [DIR]: "median (lowest-highest)" of a RATIO line.
ratio() {
  awk -v c="$2" '$1 == "RATIO" && $2 == c { printf "%s (%s-%s)", $3, $4, $5; f = 1 }
                 END { if (!f) printf "n/a" }' "${3:-$logs}/$1"
}
# median LOG CASE DIR: the median of a RATIO line alone.
median() {
  awk -v c="$2" '$1 == "RATIO" && $2 == c { print $3; f = 1 } END { if (!f) print "n/a" }' "$3/$1"
}
# figure LOG CASE SIDE [FORMAT]: a side's median from the figures lines.
figure() {
  awk -v c="$2" -v s="$3" -v fmt="${4:-%.0f}" '
    $1 == c { for (i = 2; i < NF; i++) if ($i == s) { printf fmt, $(i + 1); f = 1 } }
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
# held LOG CASE GOAL: "yes" when the median met the goal in every run, "no"
# when it missed it in one, "not run" when a run lacks the case.
held() {
  local r m verdict=yes
  for ((r = 1; r <= runs; ++r)); do
    m=$(median "$1" "$2" "$build/bench-logs/run-$r")
    [ "$m" = n/a ] && { echo "not run"; return; }
    awk -v m="$m" -v g="$3" 'BEGIN { exit !(m + 0 >= g + 0) }' || verdict=no
  done
  echo "$verdict"
}

i=isam_bench.txt
s=isam_shared_bench.txt
K=N:100000
M=N:1000000
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
machine="$(nproc) cores of an $cpu (Linux $(uname -r))"
loads=""
for ((r = 1; r <= runs; ++r)); do loads+=" $(cut -d' ' -f1 "$build/bench-logs/run-$r/load")"; done
idle=$(awk '$1 == "Idle()" { for (i = 1; i < NF; i++) if ($(i + 1) == "%") v = $i } END { print v }' \
  "$logs/idle_cpu_bench.txt")

# What each comparison promises on both sides (the syncs as counted in the
# last run).
syncs_round() { echo "$(figure $i "syncs/$1" engine) and $(figure $i "syncs/$1" sqlite)"; }
p_large="SQLite: journal_mode=OFF, synchronous=OFF, one transaction, 256 MB cache; syncs per round $(syncs_round $K/cache:large) (engine, SQLite); after a kill both are made again, a power loss keeps nothing promised"
p_lmdb="LMDB: MDB_NOSYNC, the inserts committed before the reads, read-only transactions, MDB_APPEND/MDB_INTEGERKEY records, MDB_INTEGERDUP names; syncs per round $(figure $i syncs/$K/cache:large lmdb); a kill keeps its commits, a power loss nothing promised"
p_door="SQLite with a 24 KiB cache, otherwise as above; syncs per round $(syncs_round $K/cache:door)"
mem_at() { echo "engine $(figure $i "mem-mib/$1/cache:large" engine %.1f), SQLite $(figure $i "mem-mib/$1/cache:large" sqlite %.1f), LMDB $(figure $i "mem-mib/$1/cache:large" lmdb %.1f) MiB"; }
p_mem="peak resident memory above the rows all sides share, each side in its own process, large cache: $(mem_at N:10000) at 10,000 records, $(mem_at $M) at 1,000,000"
p_rebuild="SQLite load of the same rows (made before the clock) and both indexes, journal_mode=OFF, synchronous=OFF, a cache of the engine's budget; syncs per row $(figure $s syncs-per-item/rebuild/$K/budget:default engine %.2f) and $(figure $s syncs-per-item/rebuild/$K/budget:default sqlite-load %.2f); a stopped run is made again from its source"
p_net="SQLite WAL, synchronous=NORMAL, one transaction per row; syncs per append $(figure $s syncs-per-item/door-append/net:on engine %.2f) and $(figure $s syncs-per-item/door-append/net:on sqlite-wal-normal %.3f); a kill loses no append on either side; after a power loss SQLite is whole (the last rows may be lost), the engine's set may need a rebuild"
p_durable="SQLite WAL, synchronous=FULL, one transaction per row; syncs per append $(figure $s syncs-per-item/door-append/durable engine %.2f) and $(figure $s syncs-per-item/door-append/durable sqlite-wal-full %.2f); after a power loss both are whole and keep every append reported done"

# The goals, one per line: "group|label|log|case|goal"; a group is a row of
# the README's table (its label and promise in the arrays below).
goals=(
  "1|insert, 100,000|$i|insert/$K/cache:large/vs:sqlite|2.5"
  "1|lookup, 100,000|$i|find/$K/cache:large/vs:sqlite|3"
  "1|scan, 100,000|$i|scan/$K/cache:large/vs:sqlite|2.5"
  "1|mix, 100,000|$i|mix/$K/cache:large/vs:sqlite|2.5"
  "1|insert, 1,000,000|$i|insert/$M/cache:large/vs:sqlite|2"
  "1|lookup, 1,000,000|$i|find/$M/cache:large/vs:sqlite|2"
  "1|scan, 1,000,000|$i|scan/$M/cache:large/vs:sqlite|2"
  "1|mix, 1,000,000|$i|mix/$M/cache:large/vs:sqlite|2"
  "2|insert, 100,000|$i|insert/$K/cache:large/vs:lmdb|1"
  "2|lookup, 100,000|$i|find/$K/cache:large/vs:lmdb|1"
  "2|scan, 100,000|$i|scan/$K/cache:large/vs:lmdb|1"
  "2|mix, 100,000|$i|mix/$K/cache:large/vs:lmdb|"
  "2|insert, 1,000,000|$i|insert/$M/cache:large/vs:lmdb|1"
  "2|lookup, 1,000,000|$i|find/$M/cache:large/vs:lmdb|1"
  "2|scan, 1,000,000|$i|scan/$M/cache:large/vs:lmdb|1"
  "2|mix, 1,000,000|$i|mix/$M/cache:large/vs:lmdb|"
  "3|append, network on|$s|door-append/net:on/vs:sqlite-wal|1.5"
  "4|append, durable|$s|door-append/durable/vs:sqlite-wal-full|1"
  "5|default budget, 100,000|$s|rebuild/$K/budget:default/vs:sqlite-load|1.5"
  "5|256 MB, 100,000|$s|rebuild/$K/budget:large/vs:sqlite-load|2"
  "5|default budget, 1,000,000|$s|rebuild/$M/budget:default/vs:sqlite-load|1.5"
  "5|256 MB, 1,000,000|$s|rebuild/$M/budget:large/vs:sqlite-load|2"
  "6|insert, 100,000|$i|insert/$K/cache:door/vs:sqlite|1.3"
  "6|lookup, 100,000|$i|find/$K/cache:door/vs:sqlite|1.3"
  "6|scan, 100,000|$i|scan/$K/cache:door/vs:sqlite|1.3"
  "6|mix, 100,000|$i|mix/$K/cache:door/vs:sqlite|1.3"
  "6|insert, 1,000,000|$i|insert/$M/cache:door/vs:sqlite|1.3"
  "6|lookup, 1,000,000|$i|find/$M/cache:door/vs:sqlite|1.3"
  "6|scan, 1,000,000|$i|scan/$M/cache:door/vs:sqlite|1.3"
  "6|mix, 1,000,000|$i|mix/$M/cache:door/vs:sqlite|1.3"
  "7|10,000|$i|mem/N:10000/cache:large/vs:smaller-peer|0.5"
  "7|1,000,000|$i|mem/$M/cache:large/vs:smaller-peer|0.5"
)
group_label=(""
  "insert, lookup, scan, mix; large cache; vs SQLite"
  "insert, lookup, scan (mix: no goal); large cache; vs LMDB"
  "the door's RBDATA append (lock, record, both keys, unlock), journaled, network on"
  "the same append, durable (single user)"
  "RebuildFileSet as CVTRB runs it, vs SQLite load"
  "the door's 25,000-byte cache, every case, vs SQLite"
  "memory: the smaller peer's peak / the engine's (within 2x: at least 0.5)")
group_promise=("" "$p_large" "$p_lmdb" "$p_net" "$p_durable" "$p_rebuild" "$p_door" "$p_mem")

# goals_table GROUP...: the goals of those groups, a column per run.
goals_table() {
  local head="| Goal | Case |" rule="|---|---|" g label log case goal r cells shown=""
  for ((r = 1; r <= runs; ++r)); do head+=" run $r |"; rule+="---|"; done
  echo "Measured $measured by \`$command\` on $machine;"
  echo "load average at the start of each run:$loads. Ratio of throughputs (memory: of the"
  echo "peaks), engine over peer, median (lowest-highest) of $rounds rounds; above 1: the engine"
  echo "is faster (takes less); \"held\": the median met the goal in every run."
  echo
  echo "$head goal | held |"
  echo "$rule---|---|"
  for row in "${goals[@]}"; do
    IFS='|' read -r g label log case goal <<<"$row"
    [[ " $* " == *" $g "* ]] || continue
    cells=""
    for ((r = 1; r <= runs; ++r)); do cells+=" $(ratio "$log" "$case" "$build/bench-logs/run-$r") |"; done
    if [[ " $shown " == *" $g "* ]]; then
      echo -n "| |"
    else
      echo -n "| ${group_label[$g]} |"
      shown+=" $g"
    fi
    if [ -n "$goal" ]; then
      echo " $label |$cells ≥ $goal | $(held "$log" "$case" "$goal") |"
    else
      echo " $label |$cells | |"
    fi
  done
  echo
  echo "What each side promises (the engine's side as the rows above describe it):"
  echo
  for g in "$@"; do echo "* ${group_label[$g]}: ${group_promise[$g]}."; done
}

# readme_row GROUP: the goal's row in the README, the last run's ratios and
# whether every goal of the group held.
readme_row() {
  local g=$1 row gg label log case goal cells="" yes=0 no=0 absent=0 verdict
  for row in "${goals[@]}"; do
    IFS='|' read -r gg label log case goal <<<"$row"
    [ "$gg" = "$g" ] || continue
    cells+="${cells:+; }$label $(ratio "$log" "$case")${goal:+ (≥ $goal)}"
    [ -n "$goal" ] || continue
    case $(held "$log" "$case" "$goal") in
      yes) yes=$((yes + 1)) ;;
      no) no=$((no + 1)) ;;
      *) absent=$((absent + 1)) ;;
    esac
  done
  if [ "$no" -gt 0 ]; then
    verdict="no ($no of $((yes + no)) missed"
    [ "$absent" -eq 0 ] || verdict+="; $absent not run"
    verdict+=")"
  elif [ "$absent" -gt 0 ]; then
    verdict="yes, $absent not run"
    [ "$yes" -gt 0 ] || verdict="not run"
  else
    verdict=yes
  fi
  echo "| ${group_label[$g]} | ${group_promise[$g]} | $cells | $verdict |"
}

if [ "$runs" -gt 1 ]; then
  which="run $runs of $runs consecutive runs (all of them in [docs/isam.md](docs/isam.md))"
else
  which="one run"
fi
table=$(
  cat <<EOF
Measured $measured by \`$command\` on $machine,
$which, load average $(cat "$logs/load") at its start. The engine's goals: a
ratio of throughputs (memory: of peaks), engine over peer, median
(lowest-highest) of $rounds rounds, each ratio taken within a round (above 1:
the engine is faster); "held": met in every run. Each peer is set up as its
own users would, with the engine's promise.

| Goal | Peer, and what both sides promise | Result | Held |
|---|---|---|---|
EOF
  for g in 1 2 3 4 5 6 7; do readme_row "$g"; done
  cat <<EOF

| Other figure | Result | Reproduce |
|---|---|---|
| the door's append, µs | network on: engine $(figure $s door-append/net:on engine) vs SQLite $(figure $s door-append/net:on sqlite-wal-normal); durable: engine $(figure $s door-append/durable engine) vs SQLite $(figure $s door-append/durable sqlite-wal-full) | \`build-bench/bench/isam_shared/isam_shared_bench\` ([docs/isam-shared.md](docs/isam-shared.md)) |
| serial: driver + emulated 16550A + pty at 115,200 baud | receive $(counter Receive/paced_at_line_rate/iterations:1/manual_time pct_of_line_rate) % of the line rate, $(counter Receive/paced_at_line_rate/iterations:1/manual_time lost_or_wrong) lost; transmit $(($(counter Transmit/iterations:1/manual_time bytes_per_s) / 1000)) kB/s | \`build-bench/bench/serial/serial_bench\` ([docs/serial.md](docs/serial.md)) |
| CPU of a program in the clock's idle wait | ${idle:-n/a} % of a core | \`build-bench/bench/platform_time/idle_cpu_bench 3\` |
EOF
)
replace "$readme" perf-table "$table"
echo "== README.md performance table written"

replace "$isam_doc" bench-runs "$(goals_table 1 2 3 4 5 6 7)"
replace "$shared_doc" bench-runs "$(goals_table 3 4 5)"
echo "== docs/isam.md and docs/isam-shared.md run tables written"
