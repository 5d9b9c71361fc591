#!/usr/bin/env bash
# Builds the programs and runs the bundled demo node (demo/node) in a fresh
# scratch copy, build/demo-run; the repository is never changed.
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
  --help) echo "Usage: scripts/demo.sh [build-dir]"; exit 0 ;;
  -*) echo "demo.sh: unknown option $1" >&2; echo "Usage: scripts/demo.sh [build-dir]" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh" demo
build=$(realpath -m "${1:-$root/build}")
targets=(rbcfg dumpcfg rbdoor rbmodem rbcom rbcaller isamtool bbsfixture)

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
rbdoor=$build/door/rbdoor
# shellcheck source=scripts/callback-lib.sh
. "$root/scripts/callback-lib.sh"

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

# --- Part 1: the whole callback through two emulated modems -----------------
# The BBS's modem and the caller's modem are two rbmodem processes; the BBS's
# phone book maps the number the door dials to the caller's modem.  A
# scripted caller (rbcaller) on the caller's modem dials the board, answers
# the door's questions, answers RING with ATA and types the password.
step "The board's user file, made by bbsfixture: the caller JOHN Q PUBLIC at level 10"
lay_down_board
echo "isamtool records bbs/PROUSERS (record number, bytes in hex):"
"$(tool isamtool)" records bbs/PROUSERS | cut -c1-100 | sed 's/$/.../'
echo "JOHN Q PUBLIC's level: $(level_of_caller)"

trap stop_modems EXIT
start_two_modems
step "Two emulated modems: the BBS's on 127.0.0.1:$bbs_serial (COM1), the caller's on 127.0.0.1:$caller_serial"
echo "Phone book: 555-0100 rings the BBS, 681-4567 (the caller's number) the caller."

step "The caller dials in; RBDOOR screens, hangs up, calls back and asks for the password"
start_scripted_caller
door_status=0
# The sysop's screen as it stood at each moment it was about to change
# wholesale (a clear, a window closing, the end): RB_SCREEN=snapshots.
RB_SCREEN=snapshots "$rbdoor" </dev/null >sysop-screen.txt || door_status=$?
cat sysop-screen.txt
echo "rbdoor ended with exit code $door_status"
caller_status=0
wait "$caller_pid" || caller_status=$?

step "The two modems' call logs: the callback rings the caller's modem and connects when it answers"
show_call_logs

step "What the caller saw (rbcaller's transcript, colours left out)"
show_caller_transcript
[ "$caller_status" -eq 0 ] || echo "the scripted caller stopped early (exit code $caller_status)"

step "The node's activity log, data/RBLOG.1"
tr -d '\r' < data/RBLOG.1

step "After: JOHN Q PUBLIC's level $(level_of_caller); the new RBDATA entry (isamtool records data/RBDATA)"
"$(tool isamtool)" records data/RBDATA
for set in bbs/PROUSERS data/RBDATA; do echo "isamtool check $set: $("$(tool isamtool)" check "$set")"; done
stop_modems
unset RB_COM1
rm -rf data && mkdir data

# --- the same callback on a Wildcat! 3.x node: the sysop's message ----------
# demo/node-wc3 is the demo node as a Wildcat! 3.x board (DOOR.SYS and
# USERINFO.DAT as drop files, profile NEW verified to VERIFIED, VERIFY_MSG
# on, no ATZ or initialisation line).  MAKEWILD.DAT and CONFDESC.DAT are
# looked for along PATH, so bbs/ goes in front of it.
wc3=$build/demo-run-wc3
rm -rf "$wc3"
cp -r "$root/demo/node-wc3" "$wc3"
cp -r "$root/demo/node/screens" "$wc3/screens"
mkdir -p "$wc3/data"
cd "$wc3"
"$rbcfg" import RBCFG.XPT RBCFG.DAT >/dev/null
step "A Wildcat! 3.x node in $wc3: the board laid down by bbsfixture WC3X, the callback again"
lay_down_board WC3X
start_two_modems
start_scripted_caller
wc3_status=0
PATH="$wc3/bbs:$PATH" "$rbdoor" </dev/null >door.txt || wc3_status=$?
wait "$caller_pid" || true
stop_modems
unset RB_COM1
echo "rbdoor ended with exit code $wc3_status; data/RBLOG.1:"
tr -d '\r' < data/RBLOG.1
step "The sysop's message in bbs/MSG000 (isamtool varrecords; record 1 is the status record)"
"$(tool isamtool)" varrecords bbs/MSG000 | awk '/^[0-9]/ { n = $1; next } { print "record " n ":" $0 }'
echo "USERINFO.DAT after the verification:"
tr -d '\r' < bbs/USERINFO.DAT | cat -n | sed -n '8p;12p'
for set in bbs/ALLUSERS bbs/MSG000 data/RBDATA; do echo "isamtool check $set: $("$(tool isamtool)" check "$set")"; done
cd "$run"

# --- RBDOOR's local test run on the demo node --------------------------------
# The node's drop file bbs/CALLINFO.BBS (a caller on COM1) and the screens in
# screens/ come with demo/node; "/L" makes it a local test run, "/U" adds the
# caller record to the report.  In a terminal the door takes the keyboard:
# answer Y at the prompt, then any key.  Without a terminal the answers are
# typed for it.
step "Part 2: RBDOOR /L /U: the door's local test run (answer Y, then press any key)"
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
