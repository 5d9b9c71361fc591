#!/usr/bin/env bash
# Builds the programs and runs the bundled demo node (demo/node) in a fresh
# scratch copy, build/demo-run; the repository is never changed.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" demo
build=${1:-$root/build}
targets=(rbcfg dumpcfg)

step() { printf '\n== %s\n' "$*"; }

step "Building ${targets[*]} in $build"
# A fresh build directory gets the programs alone (no test or benchmark
# libraries needed); one that exists keeps its settings.
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ -f "$build/CMakeCache.txt" ] || flags+=(-DBUILD_TESTING=OFF -DRB_BENCH=OFF)
cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
rbcfg=$build/tools/rbcfg/rbcfg
dumpcfg=$build/cfgexport/dumpcfg

run=$build/demo-run
rm -rf "$run"
cp -r "$root/demo/node" "$run"
mkdir -p "$run/bbs" "$run/data" "$run/screens"
cd "$run"

# Rows left at zero are not worth reading; the settings are shown in full.
unused_rows='^(VALID_PREFIX|BAD_AREA|SEC_LEVEL|RE_VAR_LEVEL|LOCAL_AREA)_[0-9]+ *(: *0* *)*(: N)?$'
show() { tr -d '\r' | grep -Ev "$unused_rows" | grep -v '^$'; }

step "rbcfg import RBCFG.XPT: the node's configuration written as RBCFG.DAT"
"$rbcfg" import RBCFG.XPT RBCFG.DAT
ls -l RBCFG.DAT

step "rbcfg export: RBCFG.DAT as text (rows left at zero not shown)"
"$rbcfg" export RBCFG.DAT | show

step "DUMPCFG on a copy in the previous layout (old/RBCFG.DAT, 2,595 bytes)"
mkdir -p old
"$rbcfg" import --old RBCFG.XPT old/RBCFG.DAT
(cd old && "$dumpcfg")
echo "old/RBCFG.XPT: $(wc -l <old/RBCFG.XPT) lines; the fields the previous layout lacks come out fixed:"
grep -E '^(ADD_PHONE|GOTCHA_MSG|VERIFY_MSG|LD_RETRIES|LOCAL_RETRIES|DIAL_WAIT|SCREEN_WAIT) ' old/RBCFG.XPT | show

step "Demo node ready in $run"

# --- RBDOOR's local test run on the demo node --------------------------------
# The node's drop file bbs/CALLINFO.BBS (a caller on COM1) and the screens in
# screens/ come with demo/node; "/L" makes it a local test run, "/U" adds the
# caller record to the report.  In a terminal the door takes the keyboard:
# answer Y at the prompt, then any key.  Without a terminal the answers are
# typed for it.
step "Building rbdoor"
cmake --build "$build" -j"$(nproc)" --target rbdoor >/dev/null
rbdoor=$build/door/rbdoor

step "RBDOOR /L /U: the door's local test run (answer Y, then press any key)"
cd "$run"
door_status=0
if [ -t 0 ] && [ -t 1 ]; then
  "$rbdoor" /L /U || door_status=$?
else
  # The title box waits 5 seconds and discards what was typed before it ends.
  { sleep 6; printf 'y'; sleep 1; printf '\n'; } | "$rbdoor" /L /U || door_status=$?
fi
echo "rbdoor ended with exit code $door_status"
echo "Activity log data/RBLOG.1:"
tr -d '\r' < data/RBLOG.1
ls data
