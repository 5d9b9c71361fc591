/*
 * Runs the whole door inside the test process against a temporary node directory and scripted
 * people at both ends. A test writes its configuration and drop files and sets its scripts first,
 * then Run installs a simulated clock and the recording screen and starts the door. What the door
 * writes to the screen or line accumulates as text, and Script matches that text to decide which
 * keystrokes come next. Screen and caller each keep their own script and queue, so neither can
 * consume the other's input. The run normally comes back through an exception thrown by the end
 * hook.
 */
#include "tests/door_e2e/door_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/config.h"
#include "common/rbdata.h"
#include "isam/engine.h"
#include "door/bbs/activity_log.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/caller_info.h"
#include "door/duplicate.h"
#include "serial/comstatus.h"
#include "door/main_flow.h"
#include "door/run.h"
#include "door/shutdown.h"
#include "tests/rbdata_store.h"
#include "tests/support/engine_status.h"
#include "tools/bbsfixture/bbs_fixture.h"

namespace rbtest {
namespace {

// Thrown by the end hook to unwind from wherever the door ends its run back to Run, which catches
// it and returns the code.
struct RunEnded {
  int code;
};

void SetStr(std::string* field, std::string_view v) { *field = std::string(v); }

// A drop file of `count` lines with the given ones filled in (1-based).
std::string DropFile(int count, const std::vector<std::pair<int, std::string>>& lines) {
  // Lines not listed stay empty but still get their CR LF, so each value keeps its position: {17,
  // phone} goes to index 16 and comes out as the 17th line. Numbers must lie between 1 and count,
  // since the index is not checked.
  std::vector<std::string> all(static_cast<std::size_t>(count));
  for (const auto& [n, text] : lines) all[static_cast<std::size_t>(n - 1)] = text;
  std::string out;
  for (const auto& l : all) out += l + "\r\n";
  return out;
}

// The console's handle on the test's caller: the console closes and frees
// it at the end of the run, the caller itself stays for the test to read.
class LineTo final : public door::ConsoleLine {
 public:
  explicit LineTo(ScriptedCaller* c) : c_(c) {}
  bool PutChar(uint8_t b) override { return c_->PutChar(b); }
  bool TransReady() override { return c_->TransReady(); }
  bool CharReady() override { return c_->CharReady(); }
  uint8_t GetChar() override { return c_->GetChar(); }
  bool Carrier() override { return c_->Carrier(); }
  bool RingSeen() override { return c_->RingSeen(); }
  void SetModemLines(bool dtr, bool rts) override { c_->SetModemLines(dtr, rts); }
  void DrainOut(uint32_t t) override { c_->DrainOut(t); }
  void FlushIn() override { c_->FlushIn(); }
  serial::ComStatus ExecCommand(std::string_view l) override { return c_->ExecCommand(l); }
  std::string LastResponse() override { return c_->LastResponse(); }
  int32_t LastCode() override { return c_->LastCode(); }
  serial::ComStatus Answer() override { return c_->Answer(); }
  void SetTimeouts(int16_t s, int16_t l) override { c_->SetTimeouts(s, l); }
  void Close() override { c_->Close(); }

 private:
  ScriptedCaller* c_;
};

}  // namespace

// Replies fire strictly in order: one whose trigger has not appeared holds back those behind it.
// The search resumes after the previous match, so two replies waiting for the same prompt need
// that prompt twice. One call can fire several replies when their triggers are already in the
// output. The offset assumes text that only grows.
void Script::Fire(const std::string& output, std::deque<char>* out) {
  while (!replies_.empty()) {
    const std::size_t at = output.find(replies_.front().after, seen_);
    if (at == std::string::npos) return;
    seen_ = at + replies_.front().after.size();
    out->insert(out->end(), replies_.front().text.begin(), replies_.front().text.end());
    replies_.pop_front();
  }
}

void RecordingScreen::Write(int row, int col, uint8_t attr, std::string_view text) {
  // Only a change of row adds a line break. Two writes to the same row are joined directly,
  // whatever columns lie between them, so an expected text must not count on such gaps.
  if (row != lastRow_ && !transcript.empty()) transcript.push_back('\n');
  lastRow_ = row;
  transcript.append(text);
  inner_.Write(row, col, attr, text);
}

bool RecordingScreen::KeyPressed() {
  keys.Fire(transcript, &queued_);
  return !queued_.empty();
}

uint16_t RecordingScreen::ReadKey() {
  // Throwing instead of waiting keeps a script that is too short from hanging the test; Run turns
  // it into a failure that shows the screen.
  if (!KeyPressed()) throw NoMoreKeys{};
  const char c = queued_.front();
  queued_.pop_front();
  if (c == '\r') return plat::key::kEnter;
  // Going through uint8_t prevents sign extension: the byte E9h becomes key 00E9h, not FFE9h,
  // where char is signed.
  return static_cast<uint8_t>(c);
}

bool ScriptedCaller::PutChar(uint8_t b) {
  if (awaitingOutput_) {
    firstOutputTick = plat::Ticks();
    awaitingOutput_ = false;
  }
  received.push_back(static_cast<char>(b));
  return true;
}

bool ScriptedCaller::CharReady() {
  replies.Fire(received, &queued_);
  // The order matters: Fire has just had its chance to queue the last reply, so carrier drops only
  // once that text has also been read. A reply still waiting for its trigger keeps the line up.
  // With no script at all, the first poll hangs up.
  if (queued_.empty() && replies.Done()) carrier = false;  // nothing more to say: hangs up
  return !queued_.empty();
}

uint8_t ScriptedCaller::GetChar() {
  if (!CharReady()) return 0xFF;
  const char c = queued_.front();
  queued_.pop_front();
  return static_cast<uint8_t>(c);
}

ModemReply Connect() { return {"CONNECT 2400", -1, serial::kComConnect, true}; }
ModemReply Verbal(std::string text) {
  // The status is worked out before text is moved into the reply. Any text other than the three
  // named, "NO CARRIER" included, gives kComNoCarrier.
  const uint16_t status = text == "BUSY"           ? serial::kComBusy
                          : text == "NO ANSWER"    ? serial::kComNoAnswer
                          : text == "NO DIAL TONE" ? serial::kComNoDialTone
                                                   : serial::kComNoCarrier;
  return {std::move(text), -1, status, false};
}
ModemReply Numeric(int32_t code) {
  // Codes other than 1 and 6 all give kComNoCarrier, so a test that needs a different status has
  // to build its ModemReply itself.
  const uint16_t status = code == 1   ? serial::kComConnect
                          : code == 6 ? serial::kComNoDialTone
                                      : serial::kComNoCarrier;
  return {"", code, status, code == 1};
}
ModemReply TimedOut() { return {"", -1, serial::kComTimeout, false}; }

bool ScriptedCaller::RingSeen() {
  // Each entry rings once, while dials equals it. With {0, 2}, one poll before the first dial sees
  // a ring, and the next ring waits until two dials are done. Entries must ascend, because one
  // already passed blocks the rest.
  if (ringBeforeDial.empty() || ringBeforeDial.front() != dials) return false;
  ringBeforeDial.pop_front();
  return true;
}

void ScriptedCaller::SetModemLines(bool dtr, bool rts) {
  DirectLine::SetModemLines(dtr, rts);
  if (!dtr && dtrHangsUp) carrier = false;  // the modem hangs up
}

serial::ComStatus ScriptedCaller::Take(std::deque<ModemReply>& from) {
  // The reply is copied into last_ before the pop, so LastResponse and LastCode can still report
  // it afterwards.
  last_ = from.empty() ? TimedOut() : from.front();
  if (!from.empty()) from.pop_front();
  if (last_.connects) {
    carrier = true;
    connectTick = plat::Ticks();
    // Arms PutChar to note the tick of the next byte sent, so a test can compare firstOutputTick
    // with connectTick to measure the door's pause after connecting.
    awaitingOutput_ = true;
  }
  return last_.status;
}

serial::ComStatus ScriptedCaller::ExecCommand(std::string_view line) {
  commands.emplace_back(line);
  commandTicks.push_back(plat::Ticks());
  last_ = ModemReply{"OK", -1, serial::kComOk, false};
  // Stale results are used up before silent is considered, and dials skip both branches. With
  // staleResults at 2, the first two other commands get NO CARRIER and the third gets OK or the
  // silent time-out.
  if (line.substr(0, 3) != "ATD" && staleResults > 0) {
    --staleResults;
    last_ = Verbal("NO CARRIER");
    return last_.status;
  }
  if (line.substr(0, 3) != "ATD" && silent) {
    last_ = TimedOut();
    const int16_t ticks = timeouts.empty() ? 0 : timeouts.back().first;
    // Multiplying before dividing keeps the fraction, and the 1 added makes up for rounding down:
    // 18 ticks give 1656000 / 1675 = 988, plus 1 is 989. The largest int16_t value still fits the
    // 32-bit product. The simulated clock has to move here, or the door would see no time pass.
    plat::Delay(static_cast<uint32_t>(ticks) * 92000 / 1675 + 1);  // the read's time-out
    return last_.status;
  }
  if (line.substr(0, 3) != "ATD") return serial::kComOk;
  const serial::ComStatus status = Take(dialReplies);
  // Counted after the reply is taken and whatever its result, so dials is the number of the next
  // dial, as RingSeen needs. Answer leaves it alone.
  ++dials;
  return status;
}

serial::ComStatus ScriptedCaller::Answer() {
  commands.emplace_back("ATA");
  return Take(answerReplies);
}

// A final CR LF adds no empty line, and an unfinished last line is kept: "a\r\nb" gives a and b,
// "a\r\n" gives only a. A lone LF stays inside its line.
std::vector<std::string> FileLines(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  if (!in) return lines;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(all.substr(start));
      break;
    }
    lines.push_back(all.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> EntryLines(const std::string& name, const std::string& phone) {
  return {std::string(72, '*'), "     " + name + " entered RB with Phone Number = " + phone};
}

void DoorRun::SetUp() {
  dir_ = rbtest::MakeTempDir("door_e2e");
  oldDir_ = std::filesystem::current_path();
  // Relative file names used by the door and the engine now resolve in the node directory. The
  // variables cleared next could otherwise carry the host's settings into the run.
  std::filesystem::current_path(dir_);
  ::unsetenv("WCIRQID");
  ::unsetenv("WCBASEID");
  ::unsetenv("RB_INACTIVITY_SECONDS");
  if (const char* path = std::getenv("PATH")) oldPath_ = path;
  ::setenv("PATH", "", 1);  // the Wildcat! files are found in the node directory only
}

void DoorRun::TearDown() {
  // The platform holds plain pointers, and screen_ dies with the fixture, so both are withdrawn
  // first. The working directory is left before its tree is removed.
  plat::SetScreen(nullptr);
  plat::SetClock(nullptr);
  std::filesystem::current_path(oldDir_);
  ::setenv("PATH", oldPath_.c_str(), 1);
  ::unsetenv("RB_INACTIVITY_SECONDS");
  ::unsetenv("WCIRQID");
  ::unsetenv("WCBASEID");
  rbtest::RemoveTree(dir_.string());
}

rb::RBCFGREC DoorRun::BaseConfig(rb::BBSTYPE board) {
  rb::RBCFGREC cfg;
  cfg.BOARDTYPE = board;
  SetStr(&cfg.BOARDNAME, "The Test Board");
  cfg.AREACODE[0].ACODE = "913";
  cfg.VALIDPREFIXES[2] = {550, 559};
  cfg.NETWORK = rb::NETTYPE::NO;
  cfg.LONGDIST = true;
  cfg.LOWTIME = 8;
  cfg.HITIME = 17;
  SetStr(&cfg.REQUPLEV, "20");
  SetStr(&cfg.UPGRADELEVEL, "30");
  SetStr(&cfg.LDLEVEL, "25");
  cfg.SECLEV[0].OLDLEVSTR = "NEW";
  cfg.SECLEV[0].NEWLEVSTR = "VERIFIED";
  cfg.SECLEV[0].LDNEWLEVSTR = "LDVERIFY";
  cfg.SECLEV[0].TIMELEFT = "060";
  cfg.REVALLEV[0].OLDLEVSTR = "EXPIRED";
  cfg.REVALLEV[0].NEWLEVSTR = "RENEWED";
  cfg.REVALLEV[0].LDNEWLEVSTR = "LDRENEWED";
  cfg.LD_RETRIES = 3;
  cfg.LOCAL_RETRIES = 3;
  cfg.DIAL_WAIT = 45;
  cfg.SCREEN_WAIT = 7;
  return cfg;
}

void DoorRun::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void DoorRun::WriteConfig(const rb::RBCFGREC& cfg) {
  const rb::CfgBytes bytes = cfg.encode();
  WriteFile("RBCFG.DAT", std::string(bytes.begin(), bytes.end()));
}

void DoorRun::WriteCallInfo(const std::string& name, const std::string& phone,
                            const std::string& level, int comPort, int node) {
  WriteFile("CALLINFO.BBS",
            DropFile(35, {{1, name}, {4, level}, {6, "COLOR"}, {7, "SECRET"},
                          {8, "17"}, {17, phone}, {29, "COM" + std::to_string(comPort)},
                          {31, "2400"}, {35, std::to_string(node)}}));
}

void DoorRun::WriteDoorSys(const std::string& name, const std::string& phone,
                           const std::string& profile, int comPort, int node) {
  WriteFile("DOOR.SYS",
            DropFile(30, {{1, "COM" + std::to_string(comPort) + ":"}, {4, std::to_string(node)},
                          {5, "9600"}, {10, name}, {11, "Topeka, KS"}, {12, phone},
                          {14, "SECRET"}, {15, "10"}, {20, "GR"}, {26, "42"}}));
  WriteFile("USERINFO.DAT", DropFile(12, {{8, "045"}, {12, profile}}));
  std::string makewild(door::kMakeWildSize, '\0');
  // A length byte and five characters replace exactly six bytes, so the record keeps its size and
  // later offsets do not shift. The same holds for the two strings below.
  makewild.replace(6, 6, std::string("\x05") + "JAMES");
  makewild.replace(22, 6, std::string("\x05") + "SYSOP");
  WriteFile("MAKEWILD.DAT", makewild);
  std::string confdesc(door::kConfDescSize, '\0');
  confdesc.replace(519, 6, std::string("\x05") + "MSGS\\");
  WriteFile("CONFDESC.DAT", confdesc);
}

void DoorRun::StoreNumber(const std::string& phone, const std::string& name) {
  isam::EngineStart();
  (void)isam::ReservePageCache(0);
  isam::FileSet fs = nullptr;
  // Opening an existing set lets repeated calls add numbers to it; creation happens only the first
  // time.
  const isam::Status ready = std::filesystem::exists(dir_ / "RBDATA.DAT")
                                 ? isam::OpenFileSet(fs, rb::kRbdataName)
                                 : isam::CreateFileSet(fs, rb::kRbdataName, rb::kRbdataRecLen,
                                                       rb::kRbdataKeyCount, rb::RbdataKeySpecs());
  // A fatal assertion leaves only this helper; the calling test carries on unless it checks for
  // the failure.
  ASSERT_TRUE(rbtest::Ok(ready));
  rbtest::StoreRbdataNumber(fs, phone, name);
  (void)isam::CloseFileSet(fs);
  // A stored number can meet the conflict path, which on Wildcat! 3.x opens
  // the user file ALLUSERS for the sysop's mail.
  if (!std::filesystem::exists(dir_ / "ALLUSERS.DAT")) {
    ASSERT_EQ(bbsfixture::CreateWildcat3Users("ALLUSERS", {}), "");
  }
  isam::ReleasePageCache();
}

void DoorRun::LayDownBoard(const std::string& board, const std::vector<std::string>& users) {
  std::vector<bbsfixture::User> list;
  for (const std::string& name : users) {
    bbsfixture::User u;
    u.name = name;
    u.level = 20;
    u.phone = "913-555-1234";
    list.push_back(u);
  }
  isam::EngineStart();
  (void)isam::ReservePageCache(0);
  const std::string error = bbsfixture::LayDownBoard(board, dir_.string(), list);
  // Released before the assertion, so a failed build does not leave the page cache reserved for
  // what follows.
  isam::ReleasePageCache();
  ASSERT_EQ(error, "");
}

void DoorRun::ScriptCaller(std::vector<Reply> replies) {
  // Call this before Run. It frees the previous caller, so a caller_ kept from an earlier run is
  // no longer valid. Modem replies and other settings start at their defaults and are set on
  // callerOwned_ afterwards.
  callerOwned_ = std::make_unique<ScriptedCaller>();
  callerOwned_->replies.Set(std::move(replies));
}

int DoorRun::Run(std::vector<std::string> args, plat::DateTime start) {
  plat::SimClock clock(start);
  plat::SetClock(&clock);
  plat::SetScreen(&screen_);
  door::Run run;  // a run of its own, as the program makes one
  // With endProcess_ set there is no hook, so the door's end really ends the process and Run does
  // not return.
  if (!endProcess_) run.endHook = [](int code) { throw RunEnded{code}; };
  if (realPort_) {
    run.console.SetPortLineFactory([this](const door::DoorComRec& rec) {
      door::PortLineOpen opened = door::MakePortLine(rec);
      // Runs right after the open attempt, whatever its result, and before the console receives
      // the line.
      if (afterPortOpen_) afterPortOpen_();
      return opened;
    });
  } else {
    run.console.SetPortLineFactory([this](const door::DoorComRec& rec) {
      openedWith_ = rec;
      portOpened_ = true;
      caller_ = callerOwned_.get();
      return door::PortLineOpen{
          caller_ ? std::unique_ptr<door::ConsoleLine>(new LineTo(caller_)) : nullptr, {}};
    });
  }
  // Stays -1 when the door runs out of scripted keys or returns without calling the end hook,
  // which keeps those cases apart from exit code 0.
  int code = -1;
  try {
    door::RunDoor(run, args);
  } catch (const RunEnded& e) {
    code = e.code;
  } catch (const NoMoreKeys&) {
    ADD_FAILURE() << "the door waited for a key the script does not have; screen:\n"
                  << Local();
  }
  // The clock is a local variable, so the platform must let go of it before this function returns.
  plat::SetClock(nullptr);
  return code;
}

std::vector<std::string> DoorRun::Log(int node) const {
  return FileLines(dir_ / ("RBLOG." + std::to_string(node)));
}

}  // namespace rbtest
