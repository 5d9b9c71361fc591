// A record browser over an open file set of the keyed-record engine: one row
// per entry of a chosen key, in that key's order, in a framed window.
//
// The browser knows nothing of the records it shows: the caller supplies the
// row builder (record bytes -> row text) and, optionally, the key builder
// that lets a change of key keep the highlighted entry.  It reads only the
// entries it shows, through the key (cursor keys step, PgUp/PgDn/Home/End
// position), so it stays as fast on a large file as on a small one.
//
// Keys: Up, Down, PgUp, PgDn, Home, End move; Enter reads the highlighted
// record and returns kSelect; Esc returns kQuit; the caller's command keys
// return their commands.  A scroll bar on the right edge of the frame shows
// where the highlighted entry lies (track B0h, slider B2h).
//
// Messages: an empty key shows kMsgNoRecords in the window; engine failures
// show a pop-up (kMsgFileLocked for a lock held by another station after a
// few tries, kMsgFatal for anything else); reading the highlighted record
// shows kMsgRecordGone or kMsgLockedRecord when it fails.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "isam/engine.h"
#include "winkit/window.h"

namespace winkit {

inline constexpr const char* kMsgFatal = "Fatal error accessing data or index file";
inline constexpr const char* kMsgNoRecords = "No records found in requested range";
inline constexpr const char* kMsgRecordGone = "Selected record no longer exists";
inline constexpr const char* kMsgLockedRecord = "Lock error while reading selected record";
inline constexpr const char* kMsgFileLocked = "File is locked";

// How long the browser waits for another station's lock before it reports.
inline constexpr int kLockTries = 4;
inline constexpr uint32_t kLockRetryMs = 250;

struct BrowserSetup {
  isam::FileSet fs = nullptr;
  int keyNo = 1;
  WindowLayout window;
  uint8_t rowAttr = 0x07;
  uint8_t barAttr = 0x70;       // the highlighted row
  uint8_t messageAttr = 0x4F;   // pop-up messages
  std::function<std::string(const uint8_t* record)> buildRow;
  // Optional: the key string of a record under key keyNo.
  std::function<std::string(const uint8_t* record, int keyNo)> buildKey;
};

class Browser {
 public:
  static constexpr int kQuit = -1;
  static constexpr int kSelect = -2;
  // A step through the key: done, no entry there (kEnd), or failed with the
  // engine's status.
  struct Step {
    enum Kind { kOk, kEnd, kFailed };
    Step(Kind k, isam::Status s = {}) : kind(k), failure(s) {}
    bool operator==(Kind k) const { return kind == k; }
    Kind kind;
    isam::Status failure;
  };

  Browser(plat::Screen& screen, BrowserSetup setup);

  bool Open();  // false: no memory for the window
  void Close();
  // Adds a command key; Run returns command (>= 0) when it is pressed.
  void AddCommand(uint16_t key, int command);
  // Reads keys until a command; kSelect leaves the record in Selected().
  int Run();

  int KeyNo() const { return setup_.keyNo; }
  // Switches the order; keeps the highlighted entry when a key builder was
  // given, else starts at the top.
  void SetKey(int keyNo);
  // The next Run reads the shown entries again (after a change).
  void RequestRefresh() { refresh_ = true; }
  // Reads the highlighted record into Selected(); false (after its message)
  // when there is none, it is gone or it cannot be read.
  bool ReadSelected();
  const std::vector<uint8_t>& Selected() const { return selected_; }
  // Highlights the entry (key, record) when it exists (after an add).
  void Focus(const std::string& key, isam::RecNo rec);

  // What the window shows, for tests and the caller: the entries' record
  // numbers top to bottom and the highlighted index (-1 when empty).
  std::vector<isam::RecNo> ShownRecords() const;
  int Highlighted() const { return rows_.empty() ? -1 : cursor_; }

 private:
  struct Row {
    std::string key;
    isam::RecNo rec = 0;
    std::string text;
  };

  int PageRows() const { return window_.Rows(); }
  bool Reload(const std::string& key, isam::RecNo rec, int cursor);
  bool LoadFrom(std::string key, isam::RecNo rec);
  Step First(std::string& key, isam::RecNo& rec, bool last);
  Step Next(std::string& key, isam::RecNo& rec, bool forward);
  isam::Status StepOnce(std::string& key, isam::RecNo& rec, bool forward);
  Step Position(const std::string& key, isam::RecNo rec);
  Step Beside(const Row& row, bool forward, std::string& key, isam::RecNo& rec);
  void Jump(bool last);
  void Refresh();
  isam::Status BuildRow(Row& row);
  // Shows the engine failure; true when the sysop chose Esc.
  bool Failed(isam::Status failure);

  void Up();
  void Down();
  void PageUp();
  void PageDown();
  void Home();
  void End();
  void Paint();
  void PaintScrollBar();
  uint16_t Message(const char* text);

  plat::Screen& screen_;
  BrowserSetup setup_;
  Window window_;
  std::map<uint16_t, int> commands_;
  std::vector<Row> rows_;
  int cursor_ = 0;
  bool refresh_ = true;
  bool quit_ = false;  // Esc on a failure pop-up
  std::vector<uint8_t> record_;
  std::vector<uint8_t> selected_;
};

}  // namespace winkit
