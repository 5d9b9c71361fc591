// In-process door runs: a temporary BBS node directory, RBCFG.DAT and the
// drop files written by the test, the simulated clock, a recording local
// screen with a scripted sysop keyboard and, for normal runs, a scripted
// caller on the console's line.  A run ends when the door ends the process:
// the run-end hook turns that into a return with the exit code.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/config.h"
#include "door/console/console.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "tests/direct_line.h"
#include "tests/support/headless_layer.h"
#include "tests/support/temp_dir.h"

namespace rbtest {

// A reply: once `after` has appeared in the output (since the last reply
// fired), `text` is typed.
struct Reply {
  std::string after;
  std::string text;
};

// The replies still to fire against a growing output text.
class Script {
 public:
  void Set(std::vector<Reply> replies) {
    replies_.assign(replies.begin(), replies.end());
    seen_ = 0;
  }
  // Moves the typed text of every reply whose trigger has appeared to *out.
  void Fire(const std::string& output, std::deque<char>* out);
  bool Done() const { return replies_.empty(); }

 private:
  std::deque<Reply> replies_;
  std::size_t seen_ = 0;  // output before this offset has been matched
};

// The local screen: a headless screen that also keeps a transcript of the
// text written (a '\n' wherever writing moved to another row) and types the
// sysop's replies.  A read with no key left throws NoMoreKeys.
struct NoMoreKeys {};
class RecordingScreen final : public rbtest::HeadlessLayer {
 public:
  void Write(int row, int col, uint8_t attr, std::string_view text) override;
  void Tone(uint32_t, uint32_t) override { ++tones; }
  bool KeyPressed() override;
  uint16_t ReadKey() override;

  std::string transcript;
  Script keys;
  int tones = 0;

 private:
  std::deque<char> queued_;
  int lastRow_ = -1;
};

// What the BBS's modem answers to one dial (ATD) or answer (ATA) command:
// the verbal text (empty for a numeric answer or none), the numeric code
// (-1 for none), the status the command returns, and whether the call is then
// up.
struct ModemReply {
  std::string text;
  int32_t code = -1;
  uint16_t status = 0;
  bool connects = false;
};
ModemReply Connect();                  // "CONNECT 2400"
ModemReply Verbal(std::string text);   // BUSY, NO ANSWER, NO DIAL TONE, NO CARRIER
ModemReply Numeric(int32_t code);      // the same in digits
ModemReply TimedOut();                 // nothing within the dial's time-out

// The caller on the line: sees what the door sends, types the replies; the
// caller hangs up (carrier drops) when the door waits for input after the
// last reply has been typed.  The BBS's modem in front of it: dropping DTR
// hangs up, each dial and answer takes the next scripted reply (none left:
// a time-out) and a reply that connects brings the caller back on line.
class ScriptedCaller final : public rbtest::DirectLine {
 public:
  bool PutChar(uint8_t b) override;
  bool TransReady() override { return true; }
  bool CharReady() override;
  uint8_t GetChar() override;
  void FlushIn() override { queued_.clear(); }
  bool RingSeen() override;
  void SetModemLines(bool dtr, bool rts) override;
  serial::ComStatus ExecCommand(std::string_view line) override;
  std::string LastResponse() override { return last_.text; }
  int32_t LastCode() override { return last_.code; }
  serial::ComStatus Answer() override;
  void SetTimeouts(int16_t s, int16_t l) override { timeouts.emplace_back(s, l); }

  std::string received;  // everything the door sent
  Script replies;
  std::deque<ModemReply> dialReplies, answerReplies;
  std::deque<int> ringBeforeDial;  // a call rings in before dial number n (from 0)
  // A modem that answers no command but the dial: each waits out its time-out.
  bool silent = false;
  // Commands before a dial that are answered with a NO CARRIER said earlier.
  int staleResults = 0;
  std::vector<std::string> commands;  // every modem command, "ATA" for an answer
  std::vector<uint32_t> commandTicks;  // the clock's ticks at each
  std::vector<std::pair<int16_t, int16_t>> timeouts;
  int dials = 0;
  bool dtrHangsUp = true;  // dropping DTR ends the call
  // Ticks of the last connection and of the door's first byte after it.
  uint32_t connectTick = 0, firstOutputTick = 0;

 private:
  serial::ComStatus Take(std::deque<ModemReply>& from);

  std::deque<char> queued_;
  ModemReply last_;
  bool awaitingOutput_ = false;
};

// True when part occurs in text.
inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// a followed by b.
template <typename T>
std::vector<T> Plus(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lines of a text file split at CR LF; empty when the file is missing.
std::vector<std::string> FileLines(const std::filesystem::path& p);

class DoorRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A configuration that calls back local numbers of area code 913 with
  // prefixes 550-559 and accepts the level "20" (ProBoard / Wildcat! 2.x)
  // or the profile "NEW" (Wildcat! 3.x, becomes "VERIFIED").
  static rb::RBCFGREC BaseConfig(rb::BBSTYPE board);
  void WriteConfig(const rb::RBCFGREC& cfg);
  // CALLINFO.BBS (ProBoard, Wildcat! 2.x).
  void WriteCallInfo(const std::string& name, const std::string& phone,
                     const std::string& level, int comPort, int node = 1);
  // DOOR.SYS + USERINFO.DAT (Wildcat! 3.x) and the Wildcat! system files.
  void WriteDoorSys(const std::string& name, const std::string& phone,
                    const std::string& profile, int comPort, int node = 1);
  void WriteFile(const std::string& name, const std::string& bytes);
  // Stores a verified number in RBDATA (DATPATH empty: the node directory),
  // creating the file set when it is not there yet.
  void StoreNumber(const std::string& phone, const std::string& name);
  // The BBS's user database (and, on Wildcat! 3.x, the message base and
  // system files) in the node directory, made by the fixture builder.
  void LayDownBoard(const std::string& board, const std::vector<std::string>& users);

  // Runs the door; returns its exit code.  Starts the clock at the time given.
  int Run(std::vector<std::string> args, plat::DateTime start = kTuesdayNoon);
  // A normal run: the console's port is the scripted caller.
  void ScriptCaller(std::vector<Reply> replies);
  void ScriptSysop(std::vector<Reply> replies) { screen_.keys.Set(std::move(replies)); }

  std::vector<std::string> Log(int node = 1) const;
  const std::string& Local() const { return screen_.transcript; }

  static constexpr plat::DateTime kTuesdayNoon{1996, 5, 14, 2, 12, 0, 0, 0};

  std::filesystem::path dir_;
  RecordingScreen screen_;
  ScriptedCaller* caller_ = nullptr;       // the caller of the last run, if any
  std::unique_ptr<ScriptedCaller> callerOwned_;  // outlives the console's line to it
  door::DoorComRec openedWith_{};          // what the port was opened with
  bool portOpened_ = false;
  bool realPort_ = false;  // the console opens the emulated PC's serial port
  std::function<void()> afterPortOpen_;  // realPort_: runs once the port is open
  // The run ends the process as the program does (the exit chain, then the
  // host's exit) instead of returning: for runs in a child process.
  bool endProcess_ = false;

 private:
  std::filesystem::path oldDir_;
  std::string oldPath_;
};

// The two log lines every run that read its drop file starts with.
std::vector<std::string> EntryLines(const std::string& name, const std::string& phone);

}  // namespace rbtest
