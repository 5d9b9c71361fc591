# Shell helpers shared by demo.sh and try-call.sh: the demo node's board,
# the two emulated modems and the scripted caller.  Sourced; expects $build.

tool() { echo "$build/tools/$1/$1"; }

# The board's databases in bbs/, made by bbsfixture: the demo drop file's
# caller JOHN Q PUBLIC (level 10) and the sysop.  BOARD: PROBOARD (the
# default) or WC3X (which also gets the message base and system files).
lay_down_board() {
  "$(tool bbsfixture)" "${1:-PROBOARD}" bbs "JAMES SYSOP:100" "JOHN Q PUBLIC:10:316-681-4567"
}

# The level word (offset 132) of JOHN Q PUBLIC's record in bbs/PROUSERS.
level_of_caller() {
  local hex
  hex=$("$(tool isamtool)" records bbs/PROUSERS | sed -n 2p | cut -d' ' -f2)
  echo $((16#${hex:266:2}${hex:264:2}))
}

modem_pids=()
stop_modems() {
  local p
  for p in "${modem_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  modem_pids=()
}

# Starts an rbmodem on ephemeral loopback ports with the phone book PHONES,
# its call log in NAME.log; sets $serial (its RFC 2217 port), $phone (its
# telephone line) and $plain (its plain port for a terminal program).
start_modem() {
  local name=$1 _
  : >"$name.txt"  # there before the modem writes its ports into it
  "$(tool rbmodem)" --listen 127.0.0.1:0 --plain 127.0.0.1:0 --phone-line 127.0.0.1:0 \
    --phonebook PHONES --log "$name.log" >"$name.txt" &
  modem_pids+=($!)
  for _ in $(seq 100); do grep -q 'plain port' "$name.txt" && break; sleep 0.1; done
  read -r serial phone plain < <(sed -n 's/^rbmodem: port \([0-9]*\), phone line \([0-9]*\), plain port \([0-9]*\)$/\1 \2 \3/p' "$name.txt")
  [ -n "${serial:-}" ] || { echo "$name.txt: rbmodem did not start" >&2; return 1; }
}

# The BBS's modem and the caller's; 555-0100 rings the BBS, the caller's
# number 681-4567 the caller.  Sets $bbs_serial, $caller_serial and
# $caller_plain and points COM1 (the demo drop file's port) at the BBS's
# modem, which is set to answer on the first ring.  The call logs go to
# bbs-modem.log and caller-modem.log.
start_two_modems() {
  : >PHONES  # there when the modems start; filled in once their ports are known
  start_modem bbs-modem
  bbs_serial=$serial bbs_phone=$phone
  start_modem caller-modem
  caller_serial=$serial caller_phone=$phone caller_plain=$plain
  printf '555-0100 127.0.0.1:%s\n681-4567 127.0.0.1:%s\n' "$bbs_phone" "$caller_phone" >PHONES
  export RB_COM1=rfc2217:127.0.0.1:$bbs_serial
  "$(tool rbcom)" 1 ATS0=1 >/dev/null
}

# The scripted caller on the caller's modem, in the background ($caller_pid):
# dials the board, answers the door, answers RING with ATA, types the
# password; what it saw goes to caller.txt.  Returns once the call is up.
start_scripted_caller() {
  local _
  rm -f caller.txt
  "$(tool rbcaller)" "rfc2217:127.0.0.1:$caller_serial" \
    "" 'ATDT555-0100\r' "CONNECT" "" \
    "Ringback Professional v1.0" "x" "uit back to BBS : " "Y" \
    "RING" 'ATA\r' "What is your Password ? " 'swordfish\r' " are you sure ? " "Y" \
    "return to Ringback Demo BBS" "" >caller.txt &
  caller_pid=$!
  for _ in $(seq 100); do grep -q CONNECT caller.txt 2>/dev/null && break; sleep 0.1; done
}

# The two modems' call logs, without the date.
show_call_logs() {
  local name
  for name in bbs-modem caller-modem; do
    echo "$name.log:"
    cut -d' ' -f2- "$name.log" | sed 's/^/  /'
  done
}

# caller.txt as text: code page 437 shown as UTF-8, colour sequences left out.
show_caller_transcript() {
  iconv -f CP437 -t UTF-8 caller.txt | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | tr -d '\r'
  echo
}
