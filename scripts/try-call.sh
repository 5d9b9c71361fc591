#!/usr/bin/env bash
# A callback tried by hand, without hardware: sets up the demo node in a
# scratch directory, starts two emulated modems (the BBS's and the caller's,
# rbmodem), and tells you what to type in which terminal: you are the caller
# in a second terminal (picocom on your modem's plain port, through a socat
# pseudo-terminal) and watch the sysop's screen in this one.  Each run
# starts afresh.
#
# Usage: scripts/try-call.sh [--auto] [build-dir]
#   --auto  no person: a scripted caller (rbcaller) plays your part, the door
#           runs without a terminal; exit 0 when the caller was validated.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^# Usage:/,/^[^#]/s/^# \{0,1\}//p' "$0"; }
auto=0
case ${1:-} in
  --help) usage; exit 0 ;;
  --auto) auto=1; shift ;;
  -*) echo "try-call.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
esac
build=$(realpath -m "${1:-$root/build}")
targets=(rbcfg rbdoor rbmodem rbcom rbcaller isamtool bbsfixture)

# By hand it needs what builds the programs, socat and picocom (your
# terminal), no more; --auto runs in a tree that is built already.
[ "$auto" = 1 ] || "$root/scripts/deps.sh" try
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j8 --target "${targets[@]}" >/dev/null
# shellcheck source=scripts/callback-lib.sh
. "$root/scripts/callback-lib.sh"

if [ "$auto" = 1 ]; then
  run=$(mktemp -d /tmp/try-call-XXXXXX)
else
  run=$build/try-call
  rm -rf "$run"
fi
cp -r "$root/demo/node/." "$run"
mkdir -p "$run/bbs" "$run/data" "$run/screens"
cd "$run"
"$(tool rbcfg)" import RBCFG.XPT RBCFG.DAT >/dev/null
lay_down_board >/dev/null
trap stop_modems EXIT
start_two_modems

if [ "$auto" = 1 ]; then
  start_scripted_caller
  "$build/door/rbdoor" </dev/null >door.txt
  status=0
  wait "$caller_pid" || status=$?
  if [ "$status" -ne 0 ] || ! grep -q "JOHN Q PUBLIC Was validated on" data/RBLOG.1; then
    echo "try-call: the callback did not complete (rbcaller exit code $status)" >&2
    tr -d '\r' < data/RBLOG.1 >&2 || true
    exit 1
  fi
  echo "try-call: JOHN Q PUBLIC called back and validated, level now $(level_of_caller)"
  cd / && rm -rf "$run"
  exit 0
fi

cat <<TEXT

The node is ready in $run:
  the BBS's modem listens on 127.0.0.1:$bbs_serial (the door's COM1), the
  caller's modem has its plain port on 127.0.0.1:$caller_plain; 555-0100
  rings the BBS, the caller's number 681-4567 rings the caller.  The
  modems' call logs: $run/bbs-modem.log and caller-modem.log.

In a SECOND terminal, be the caller: your terminal program on your modem
(picocom ends with Ctrl-A Ctrl-X).  The board's screens are code page 437
with ANSI colours; luit shows them in a UTF-8 terminal (Debian 12: the
package luit), or use a terminal that speaks CP437 such as SyncTERM:

    socat pty,link=/tmp/ringback-caller,rawer,wait-slave TCP:127.0.0.1:$caller_plain &
    luit -encoding CP437 picocom -q /tmp/ringback-caller

  type  ATDT555-0100  and Enter; the BBS's modem answers: CONNECT.

Then press Enter HERE: the door starts on this terminal as the BBS starts it.
In the caller's terminal:
  - press any key at the title box, then Y (this is the number you call from);
  - the door hangs up (NO CARRIER) and calls back about 11 seconds later:
    when RING shows, type  ATA  and Enter;
  - at "What is your Password ?" type  swordfish , Enter, then Y.
TEXT
read -r _
"$build/door/rbdoor" || true
echo
echo "Activity log $run/data/RBLOG.1:"
tr -d '\r' < data/RBLOG.1
echo "JOHN Q PUBLIC's level in bbs/PROUSERS: $(level_of_caller)"
