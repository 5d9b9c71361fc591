// The endings of a normal run that do not pass through Shutdown (the message
// base's fatal end, a run-time I/O error, a signal), each in a child process
// that ends as the program does: the exit chain, then the host's exit.  The
// port to the caller (the emulated PC's COM2, a call up on it) is closed
// once, and the process ends with the exit code of its ending, never with
// a crash.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <functional>

#include "platform/dos_fault.h"
#include "platform/le_bytes.h"
#include "platform/pc/machine.h"
#include "platform/process.h"
#include "isam/engine.h"
#include "tests/door_e2e/door_run.h"
#include "tests/serial/fake_line.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_status.h"

namespace rbtest {
namespace {

constexpr uint16_t kCom2Base = 0x2F8;
constexpr uint8_t kCom2Irq = 3;
constexpr std::size_t kMsgStatusBytes = 512;

struct FatalCase {
  const char* name;
  bool messageBaseFull;
  std::function<void()> afterPortOpen;  // the fault, armed once the port is open
  bool exited;                          // else ended by the signal
  int code;                             // exit code, or signal number
  const char* rblogDat;                 // the line MailFatal leaves, or ""
};

class FatalEnd : public DoorRun {
 protected:
  // A Wildcat! 3.x node whose caller's number belongs to someone else, so
  // the conflict path mails the sysop (GOTCHA_MSG on).
  void LayDownNode(bool messageBaseFull) {
    rb::RBCFGREC cfg = BaseConfig(rb::BBSTYPE::WC3X);
    cfg.GOTCHA_MSG = true;
    WriteConfig(cfg);
    WriteDoorSys("JOHN Q PUBLIC", "913-555-1234", "NEW", 2);
    LayDownBoard("WC3X", {"JAMES SYSOP", "JOHN Q PUBLIC", "MARY JONES"});
    StoreNumber("913-555-1234", "MARY JONES");
    if (messageBaseFull) FillMessageBase();
  }
  // The status record's highest number at 65535: no number is left.
  void FillMessageBase() {
    isam::EngineStart();
    (void)isam::ReservePageCache(0);
    isam::FileSet fs = nullptr;
    ASSERT_TRUE(Ok(isam::OpenFileSet(fs, (dir_ / "MSG000").string())));
    std::vector<uint8_t> status(kMsgStatusBytes, 0);
    plat::le::PutU16(&status[6], 65535);
    plat::le::PutU16(&status[506], 12);
    (void)isam::WriteRecord(fs, 1, status.data());
    // One message below the highest number keeps that number in place.
    isam::RecNo rec = 0;
    (void)isam::InsertRecord(fs, rec, std::vector<uint8_t>(kMsgStatusBytes, 0).data());
    (void)isam::InsertKey(fs, 1, rec, isam::WordToKey(1));
    (void)isam::CloseFileSet(fs);
    isam::ReleasePageCache();
  }
};

TEST_F(FatalEnd, ThePortIsClosedOnceAndTheExitCodeIsTheEndings) {
  const FatalCase cases[] = {
      {"message base full", true, nullptr, true, 0, "Unable to save, message database is full."},
      {"disk full writing the activity log", false,
       [] { plat::testing::FailNthWrite(1, ENOSPC); }, true, plat::kRtDiskWrite, ""},
      {"hang-up signal at a write", false,
       [] { plat::testing::SignalAtNthWrite(1, SIGHUP); }, true, 128 + SIGHUP, ""},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e);
    LayDownNode(c.messageBaseFull);
    const rbtest::ChildResult r = rbtest::RunChild([&] {
      char program[] = "rbdoor";
      char* argv[] = {program, nullptr};
      plat::ProcessStart(1, argv);
      // The caller on line; Enter at the gotcha screen.
      auto line = std::make_unique<rbtest::FakeLine>();
      rbtest::FakeLine* caller = line.get();
      caller->honourRts = false;
      caller->responder = [caller](uint8_t) {
        static const std::string kPrompt = "Press Enter to return to ";
        if (caller->sent.size() >= kPrompt.size() &&
            caller->sent.compare(caller->sent.size() - kPrompt.size(), kPrompt.size(), kPrompt) == 0)
          caller->Feed("\r");
      };
      plat::pc::InstallUart(kCom2Base, kCom2Irq, plat::pc::UartType::k16550A, std::move(line));
      realPort_ = true;
      endProcess_ = true;
      afterPortOpen_ = c.afterPortOpen;
      Run({});
      rbtest::Report("the run returned");
    });
    EXPECT_EQ(r.exited, c.exited) << r.err;
    EXPECT_EQ(r.code, c.code) << r.err << ::testing::PrintToString(Log());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("double free"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(FileLines(dir_ / "RBLOG.DAT"),
              *c.rblogDat ? std::vector<std::string>{c.rblogDat} : std::vector<std::string>{})
        << ::testing::PrintToString(Log());
  }
}

}  // namespace
}  // namespace rbtest
