#!/usr/bin/env bash
# Runs every benchmark program and writes the README's performance table
# (the lines between the markers perf-table:begin and perf-table:end), with
# the date and the machine.
#
#   scripts/bench.sh [BUILD_DIR]     default build-bench (a Release build)
#
# RB_BENCH_ROUNDS (default 5) sets the rounds of the engine benchmarks; each
# figure is the median of those rounds with the lowest and highest beside it.
# The programs' whole output is kept in BUILD_DIR/bench-logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
rounds=${RB_BENCH_ROUNDS:-5}
readme="$root/README.md"
begin='<!-- perf-table:begin -->'
end='<!-- perf-table:end -->'
grep -qF "$begin" "$readme" && grep -qF "$end" "$readme" || {
  echo "bench.sh: README.md lacks the markers $begin / $end" >&2
  exit 1
}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target isam_bench isam_shared_bench serial_bench idle_cpu_bench
logs="$build/bench-logs"
mkdir -p "$logs"
load=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== isam_bench"
"$build/bench/isam/isam_bench" --rounds="$rounds" | tee "$logs/isam_bench.txt"
echo "== isam_shared_bench"
"$build/bench/isam_shared/isam_shared_bench" --rounds="$rounds" | tee "$logs/isam_shared_bench.txt"
echo "== serial_bench"
"$build/bench/serial/serial_bench" --benchmark_format=json >"$logs/serial_bench.json"
echo "== idle_cpu_bench"
"$build/bench/platform_time/idle_cpu_bench" 3 | tee "$logs/idle_cpu_bench.txt" || true

# ratio LOG CASE: "median (lowest-highest)" of a RATIO line.
ratio() {
  awk -v c="$2" '$1 == "RATIO" && $2 == c { printf "%s (%s-%s)", $3, $4, $5; f = 1 }
                 END { if (!f) printf "n/a" }' "$logs/$1"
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
idle=$(awk '$1 == "Idle()" { for (i = 1; i < NF; i++) if ($(i + 1) == "%") v = $i } END { print v }' \
  "$logs/idle_cpu_bench.txt")

i=isam_bench.txt
s=isam_shared_bench.txt
L=N:100000/cache:large
D=N:100000/cache:door
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
table=$(cat <<EOF
Measured $(date -u +%Y-%m-%d) by \`scripts/bench.sh\` on $(nproc) cores of an $cpu
(Linux $(uname -r), load average $load at the start: other builds beside
it); engine figures are the median of $rounds rounds, lowest-highest in
brackets, each ratio taken within a round (above 1 = the engine is faster).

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

# Replace what lies between the markers, nothing else.
tmp=$(mktemp)
awk -v b="$begin" -v e="$end" -v t="$table" '
  $0 == b { print; print t; skip = 1; next }
  $0 == e { skip = 0 }
  !skip { print }' "$readme" >"$tmp"
cat "$tmp" >"$readme"
rm -f "$tmp"
echo "== README.md performance table written"
