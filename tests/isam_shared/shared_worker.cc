// A station for the multi-process tests: one program that shares an RBDATA
// file set with others, driven by one command per input line.  Each command
// gets one reply line: its engine error number (0 for a command that runs
// no engine step), then the command's results.
//
//   start <kind> <station>      EngineStart was done; preset the station,
//                               choose the kind (0,1,2,4,5; 3 = off), NetStart
//   create|open|openj|openrec <name>      the opens of the multi-user layer
//   close | lock | rlock | unlock | unlockall
//   insrec <phone> <name>       InsertRecord                -> err rec
//   inskey <k> <rec> <phone> <name>  InsertKey (key k of that record)
//   rmkey <k> <rec> <phone> <name>   RemoveKey
//   rmrec <rec>                 RemoveRecord
//   writerec <rec> <phone> <name>    WriteRecord
//   begin | commit | abort      BeginUnit / CommitUnit / AbortUnit
//   writes                      the write counter       -> 0 writes
//   has <phone>                 KeyPresent key 1, one attempt -> err 0|1
//   find <phone>                FindExact + ReadRecord      -> err rec name
//   count <k>                   KeyCount                    -> err n
//   append <phone> <name>       the door's AppendVerified   -> err ok
//   openrb <datpath>            the door's OpenRbdata (open, or create)
//                                                           -> err ok
//   exists <file>               find-first on the name, as this station's
//                               machine sees it             -> 0 0|1
//   killat <n> <keep>           dies at the n-th write from now
//   powerat <n>                 a power loss at the n-th write from now:
//                               every write not yet committed is lost
//   failat <n> [estale|enospc]  the n-th write from now fails (EIO, the
//                               network error ESTALE, or a full disk)
//   failread <n> [estale]       the same for the n-th read
//   failcommit <n>              the n-th commit from now fails (ENOSPC)
//   termat <n>                  the n-th write from now meets a SIGTERM (the
//                               BBS's when a caller drops): the exit chain
//                               runs as that write returns (no reply)
//   sigat <n>                   the n-th write from now meets a SIGTERM and
//                               completes; the exit chain runs when the
//                               step it is part of has ended (no reply)
//   cvtrb <dir> <fault> <n>     CVTRB's run in dir (its own page cache, network
//                               off) with a fault at its n-th write: kill,
//                               torn (7 bytes of it written, then killed),
//                               fail (EIO) or none      -> 0 writes-made
//   exit <code>                 ends through the exit chain (no reply)
//   rterror                     a run-time error stop (no reply)
//
//   remote host|local|every     which files count as on a shared drive
//                               (plat::testing::SetRemoteRule)
//
// Names in commands use "_" for blanks.  A soak run instead takes its
// arguments from the command line: soak <dir> <station> <ops> [j|u]
// (journaled, the default, or not): one station of the share run
// (tools/sharecheck/share_run.h); exit code 0 when all went well.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "common/rbdata.h"
#include "common/rbdata_door.h"
#include "convert/cvtrb.h"
#include "isam/engine.h"
#include "isam/shared/shared.h"
#include "isam/shared/unit.h"
#include "platform/clock.h"
#include "platform/critical_error.h"
#include "platform/dos_fault.h"
#include "platform/dos_file.h"
#include "platform/process.h"
#include "tools/sharecheck/share_run.h"

namespace {

isam::FileSet gSet = nullptr;

std::string Blanks(std::string s) {
  for (char& c : s) {
    if (c == '_') c = ' ';
  }
  return s;
}

rb::RbdataBytes Record(const std::string& phone, const std::string& name) {
  rb::RBDATAREC r;
  r.PHONENUMBER = phone;
  r.NAME = Blanks(name);
  r.COUNT = 1;
  return rb::EncodeRbdata(r);
}

std::string KeyFor(int k, const std::string& phone, const std::string& name) {
  return k == rb::kPhoneKey ? rb::PhoneKey(phone) : rb::NameKey(Blanks(name));
}

// The reply: the step's error number, then what it gave.
std::string Reply(isam::Status s, const std::string& results = "") {
  return std::to_string(s.Error()) + (results.empty() ? "" : " " + results);
}

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "start") {
    int kind = 0;
    int station = 0;
    in >> kind >> station;
    (void)isam::ReservePageCache(0);  // a missing cache shows in the first open
    isam::SetStationNumber(static_cast<uint16_t>(station));
    const bool on = kind != 3;
    isam::SetNetKind(on ? static_cast<isam::NetKind>(kind) : isam::NetKind::NetNone);
    return Reply(isam::NetStart(on));
  }
  std::string name;
  if (cmd == "create") {
    in >> name;
    return Reply(isam::CreateSharedFileSet(gSet, name, rb::kRbdataRecLen, rb::kRbdataKeyCount,
                                           rb::RbdataKeySpecs()));
  }
  if (cmd == "open" || cmd == "openj" || cmd == "openrec") {
    in >> name;
    if (cmd == "open") return Reply(isam::OpenSharedFileSet(gSet, name));
    if (cmd == "openj") return Reply(isam::OpenJournaledFileSet(gSet, name));
    return Reply(isam::OpenFileSetRecovering(gSet, name));
  }
  if (cmd == "close") return Reply(isam::CloseSharedFileSet(gSet));
  if (cmd == "remote") {
    std::string rule;
    in >> rule;
    using plat::testing::RemoteRule;
    plat::testing::SetRemoteRule(rule == "local"   ? RemoteRule::kEveryFileLocal
                                 : rule == "every" ? RemoteRule::kEveryFileRemote
                                                   : RemoteRule::kAsTheHostSays);
    return "0";
  }
  if (cmd == "lock") return Reply(isam::LockFileSet(gSet));
  if (cmd == "rlock") return Reply(isam::ReadLockFileSet(gSet));
  if (cmd == "unlock") return Reply(isam::UnlockFileSet(gSet));
  if (cmd == "unlockall") return Reply(isam::UnlockAllFileSets());
  std::string phone;
  int k = 0;
  isam::RecNo rec = 0;
  if (cmd == "insrec") {
    in >> phone >> name;
    const rb::RbdataBytes b = Record(phone, name);
    const isam::Status inserted = isam::InsertRecord(gSet, rec, b.data());
    return Reply(inserted, std::to_string(rec));
  }
  if (cmd == "inskey" || cmd == "rmkey") {
    in >> k >> rec >> phone >> name;
    if (cmd == "inskey") return Reply(isam::InsertKey(gSet, k, rec, KeyFor(k, phone, name)));
    return Reply(isam::RemoveKey(gSet, k, rec, KeyFor(k, phone, name)));
  }
  if (cmd == "rmrec") {
    in >> rec;
    return Reply(isam::RemoveRecord(gSet, rec));
  }
  if (cmd == "writerec") {
    in >> rec >> phone >> name;
    const rb::RbdataBytes b = Record(phone, name);
    return Reply(isam::WriteRecord(gSet, rec, b.data()));
  }
  if (cmd == "begin") return Reply(isam::BeginUnit(gSet));
  if (cmd == "commit") return Reply(isam::CommitUnit(gSet));
  if (cmd == "abort") return Reply(isam::AbortUnit(gSet));
  if (cmd == "writes") return "0 " + std::to_string(plat::testing::WriteCount());
  if (cmd == "has") {
    in >> phone;
    bool has = false;
    const isam::Status looked = isam::KeyPresent(gSet, rb::kPhoneKey, 0, rb::PhoneKey(phone), has);
    return Reply(looked, has ? "1" : "0");  // one attempt
  }
  if (cmd == "find") {
    in >> phone;
    if (const isam::Status s = isam::FindExact(gSet, rb::kPhoneKey, rec, rb::PhoneKey(phone));
        !s.Ok())
      return Reply(s);
    rb::RbdataBytes b{};
    if (const isam::Status s = isam::ReadRecord(gSet, rec, b.data()); !s.Ok()) return Reply(s);
    std::string n = rb::DecodeRbdata(b.data()).NAME;
    for (char& c : n) {
      if (c == ' ') c = '_';
    }
    return Reply(isam::Status(), std::to_string(rec) + " " + n);
  }
  if (cmd == "count") {
    in >> k;
    int32_t n = 0;
    const isam::Status counted = isam::KeyCount(gSet, k, n);
    return Reply(counted, std::to_string(n));
  }
  if (cmd == "append") {
    in >> phone >> name;
    const isam::Status s = rb::AppendVerified(gSet, phone, Blanks(name), 1, rb::RbdataOutput{});
    return Reply(s, s.Ok() ? "1" : "0");
  }
  if (cmd == "exists") {
    in >> name;
    return std::string("0 ") + (plat::DosExists(name) ? "1" : "0");
  }
  if (cmd == "openrb") {
    in >> name;
    const isam::Status s = rb::OpenRbdata(name, gSet, rb::RbdataOutput{});
    return Reply(s, s.Ok() ? "1" : "0");
  }
  if (cmd == "killat") {
    uint64_t n = 0;
    unsigned keep = 0;
    in >> n >> keep;
    plat::testing::KillAtNthWrite(n, static_cast<uint16_t>(keep));
    return "0";
  }
  if (cmd == "powerat") {
    uint64_t n = 0;
    in >> n;
    plat::testing::PowerLossAtNthWrite(n);
    return "0";
  }
  if (cmd == "failcommit") {
    uint64_t n = 0;
    in >> n;
    plat::testing::FailNthCommit(n, ENOSPC);
    return "0";
  }
  if (cmd == "failat" || cmd == "failread") {
    uint64_t n = 0;
    std::string what;
    in >> n >> what;
    const int err = what == "estale" ? ESTALE : what == "enospc" ? ENOSPC : EIO;
    if (cmd == "failat") plat::testing::FailNthWrite(n, err);
    if (cmd == "failread") plat::testing::FailNthRead(n, err);
    return "0";
  }
  if (cmd == "sigat") {
    uint64_t n = 0;
    in >> n;
    plat::testing::SignalAtNthWrite(n, SIGTERM);
    return "0";
  }
  if (cmd == "termat") {
    uint64_t n = 0;
    in >> n;
    // The write fails with a critical error whose handler (in front of the
    // engine's) raises the signal inside the file service.
    plat::SetCriticalHandler([](const plat::CriticalError&) {
      ::raise(SIGTERM);
      return plat::CriticalAction::Fail;
    });
    plat::testing::FailNthWrite(n, EIO);
    return "0";
  }
  if (cmd == "cvtrb") {
    std::string fault;
    uint64_t n = 0;
    in >> name >> fault >> n;
    if (chdir(name.c_str()) != 0) return "-1";
    isam::ReleasePageCache();
    isam::NetStop();
    if (fault == "kill") plat::testing::KillAtNthWrite(n, 0);
    if (fault == "torn") plat::testing::KillAtNthWrite(n, 7);
    if (fault == "fail") plat::testing::FailNthWrite(n, EIO);
    const uint64_t before = plat::testing::WriteCount();
    cvtrb::RunCvtrb([](std::string_view) {});
    plat::testing::ResetFaults();
    return "0 " + std::to_string(plat::testing::WriteCount() - before);
  }
  if (cmd == "rterror") {
    plat::RunTimeError(plat::kRtDiskWrite, "test stop");
  }
  if (cmd == "exit") {
    int code = 0;
    in >> code;
    plat::ProgramExit(code);
  }
  return "unknown " + cmd;
}

}  // namespace

int main(int argc, char** argv) {
  plat::ProcessStart(argc, argv);
  isam::EngineStart();
  const auto& args = plat::Args();
  if (!args.empty() && args[0] == "soak") {
    if (args.size() < 4) plat::ProgramExit(2);
    sharecheck::StationPlan plan;
    plan.set = args[1] + "/RBDATA";
    plan.station = std::stoi(args[2]);
    plan.ops = std::stoi(args[3]);
    plan.journaled = args.size() < 5 || args[4] != "u";
    const std::string failure = sharecheck::RunStation(plan);
    if (!failure.empty()) std::fprintf(stderr, "soak: station %d: %s\n", plan.station, failure.c_str());
    plat::ProgramExit(failure.empty() ? 0 : 1);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string reply = Run(line);
    std::cout << reply << std::endl;
  }
  plat::ProgramExit(0);
}
