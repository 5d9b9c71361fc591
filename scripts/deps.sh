#!/usr/bin/env bash
# Installs the Debian packages a job needs.  Usage: scripts/deps.sh [JOB]
#   demo   building the programs and running the demo (scripts/demo.sh)
#   try    the demo's, plus socat and picocom, the caller's terminal of a
#          callback tried by hand (scripts/try-call.sh)
#   test   the demo's, plus the tests, their peers and the benchmarks
#          (scripts/test.sh)
#   fuzz   the demo's, plus clang and its fuzzing runtime (scripts/fuzz.sh)
#   all    everything (the default)
# Run as root it installs what is missing with apt-get; otherwise it names
# the packages to install and fails.
set -euo pipefail
job=${1:-all}
demo=(cmake ninja-build g++ pkg-config libncurses-dev)
# The test peers: a DOS emulator and assembler for the DOS-side programs and
# the board stand-in, FUSE for the two-client share rig, pyte to render what a
# caller's terminal shows, picocom as a caller's terminal program.
test=(libgtest-dev libgmock-dev socat ser2net tmux scdoc libbenchmark-dev libsqlite3-dev
      liblmdb-dev dosbox nasm libfuse3-dev fuse3 python3-pyte picocom)
fuzz=(clang libclang-rt-14-dev)
case $job in
  demo) pkgs=("${demo[@]}") ;;
  try) pkgs=("${demo[@]}" socat picocom) ;;
  test) pkgs=("${demo[@]}" "${test[@]}") ;;
  fuzz) pkgs=("${demo[@]}" "${fuzz[@]}") ;;
  all) pkgs=("${demo[@]}" "${test[@]}" "${fuzz[@]}") ;;
  *) echo "usage: scripts/deps.sh [demo|try|test|fuzz|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Please install these Debian packages first: ${missing[*]}" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt-get (an unattended upgrade) may hold the dpkg lock: wait for it
# rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
apt-get "${lock[@]}" update -qq
apt-get "${lock[@]}" install -y -qq "${missing[@]}"
