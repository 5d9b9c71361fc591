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
targets=(rbcfg dumpcfg rbdoor rbmodem rbcom rbcaller isamtool bbsfixture rbnode)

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

# --- the same callback with the board in DOSBox -------------------------------
# When dosbox and nasm are installed: a scripted stand-in for a DOS board
# (tests/rbnode/board_standin.asm) runs in DOSBox, headless, on DOSBox's soft
# modem; rbnode holds the BBS's modem (an rbmodem) and presents the call to
# the soft modem; the board answers, writes its drop file and runs
# RBDOOR.COM as its door; rbnode hands the call to rbdoor, which calls the
# caller back; the board gets the caller back and says so.
demo_dosbox() {
  if ! command -v dosbox >/dev/null || ! command -v nasm >/dev/null || ! command -v stdbuf >/dev/null; then
    step "The board in DOSBox: skipped (needs dosbox and nasm: apt-get install dosbox nasm)"
    return 0
  fi
  cmake --build "$build" --target rbnode rbdoor_com >/dev/null
  local dir=$build/demo-run-dosbox port p
  rm -rf "$dir"
  mkdir -p "$dir/NODE1" "$dir/BBS" "$dir/DATA"
  cp "$build/dos/RBDOOR.COM" "$dir/NODE1/"
  nasm -f bin -I "$root/dos/" -o "$dir/NODE1/BOARD.COM" "$root/tests/rbnode/board_standin.asm"
  cp -r "$root/demo/node/screens" "$dir/NODE1/SCREENS"
  # The demo node's configuration with the directories as the board sees
  # its drive C: (RB_DRIVE_C below); the board's drop file for the caller.
  sed -e 's/^BBS_PATH .*/BBS_PATH         : C:\\NODE1\\\r/' -e 's/^USER_DB_PATH .*/USER_DB_PATH     : C:\\BBS\\\r/' \
      -e 's/^RB_DB_PATH .*/RB_DB_PATH       : C:\\DATA\\\r/' -e 's/^RB_SCR_PATH .*/RB_SCR_PATH      : C:\\NODE1\\SCREENS\\\r/' \
      "$root/demo/node/RBCFG.XPT" >"$dir/NODE1/RBCFG.XPT"
  "$rbcfg" import "$dir/NODE1/RBCFG.XPT" "$dir/NODE1/RBCFG.DAT" >/dev/null
  cp "$root/demo/node/bbs/CALLINFO.BBS" "$dir/NODE1/DROP.TPL"
  cd "$dir"
  "$(tool bbsfixture)" PROBOARD BBS "JAMES SYSOP:100" "JOHN Q PUBLIC:10:316-681-4567" >/dev/null
  step "The board in DOSBox: a board stand-in in $dir, its door RBDOOR.COM, rbnode holding the BBS's modem"
  : >PHONES
  start_modem bbs-modem
  bbs_serial=$serial bbs_phone=$phone
  start_modem caller-modem
  caller_serial=$serial caller_phone=$phone
  printf '555-0100 127.0.0.1:%s\n681-4567 127.0.0.1:%s\n' "$bbs_phone" "$caller_phone" >PHONES
  for p in $(seq 5001 5100); do  # a port nobody listens on, for DOSBox's soft modem
    (: </dev/tcp/127.0.0.1/"$p") 2>/dev/null || { port=$p; break; }
  done
  printf '[sdl]\noutput=surface\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[serial]\nserial1=modem listenport:%s\n[autoexec]\nmount c "%s"\nc:\ncd \\NODE1\nBOARD.COM CALLINFO.BBS\nexit\n' \
    "$port" "$dir" >node1.conf
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$dir" stdbuf -oL dosbox -conf node1.conf -noconsole >dosbox.txt 2>&1 &
  local dosbox_pid=$!
  modem_pids+=("$dosbox_pid")
  for _ in $(seq 100); do grep -q 'Modem listening' dosbox.txt && break; sleep 0.1; done
  RB_DRIVE_C=$dir "$(tool rbnode)" --line "rfc2217:127.0.0.1:$bbs_serial" --board "127.0.0.1:$port" \
    --dir "$dir/NODE1" --door "$rbdoor" 2>rbnode.txt &
  modem_pids+=($!)
  echo "DOSBox's soft modem on port $port is the board's COM1; rbnode's log in $dir/rbnode.txt"
  step "The caller dials in, types Enter at the board, and the board runs the door"
  "$(tool rbcaller)" "rfc2217:127.0.0.1:$caller_serial" \
    "" 'ATDT555-0100\r' "type a line" '\r' \
    "Ringback Professional v1.0" "x" "uit back to BBS : " "Y" \
    "RING" 'ATA\r' "What is your Password ? " 'swordfish\r' " are you sure ? " "Y" \
    "Back at the board" "" >caller.txt || echo "the scripted caller stopped early (exit code $?)"
  for _ in $(seq 100); do kill -0 "$dosbox_pid" 2>/dev/null || break; sleep 0.1; done
  stop_modems
  step "What the caller saw"
  show_caller_transcript
  step "The board's screen while the door ran (NODE1/DOORSCR.TXT, the door's transcript), and what the board got back"
  iconv -f CP437 -t UTF-8 NODE1/DOORSCR.TXT | tr -d '\r' | tail -n 12
  tr -d '\r' <NODE1/BOARD.OUT
  step "rbnode's log, the two modems' call logs, the node's activity log (DATA/RBLOG.1), the caller's level"
  sed 's/^[0-9-]* [0-9:]* //' rbnode.txt
  show_call_logs
  tr -d '\r' <DATA/RBLOG.1
  echo "JOHN Q PUBLIC's level: $(level_of_caller)"
}
demo_dosbox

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
