// RBUSER: the sysop's editor for RBDATA, the register of verified numbers.
// A browser of every entry sorted by number or by name, with add, edit and
// delete.
//
// Changes are made inside LockFileSet/UnlockFileSet; on a shared set (a
// network configured) that excludes the doors of running nodes.  A change
// that fails part-way is undone step by step, so the register is left as it
// was and the old entry kept.
#pragma once
#include <cstdint>
#include <string>

#include "common/rbdata.h"
#include "isam/engine.h"
#include "platform/screen.h"
#include "winkit/browser.h"

namespace rbuser {

inline constexpr int32_t kNumberExists = 999999;  // SaveEntry: the number is another entry's
inline constexpr int32_t kFileLocked = 999998;    // another station kept the lock

// How long a change waits for another station's lock before it gives up.
inline constexpr int kLockTries = 20;
inline constexpr uint32_t kLockRetryMs = 500;

inline constexpr const char* kMsgNoMemory = "Not Enough Memory";

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNoMemory = 0;

// The key strings of an entry: k = 1 the phone key, k = 2 the name key.
std::string RbKey(const uint8_t* entry, int k);
// The browser's row: the reordered name padded to 37, three blanks, the
// number.
std::string BuildRow(const uint8_t* entry);

// Stores `neu` (is-new) or replaces `old` by it.  0, kNumberExists,
// kFileLocked, or the engine error of the step that failed (undone).
// *rec receives the new record number on success.
int32_t SaveEntry(isam::FileSet fs, const rb::RbdataBytes& old, const rb::RbdataBytes& neu,
                  bool isNew, isam::RecNo* rec = nullptr);
// Removes the entry (its keys and record).  0, kFileLocked or the engine
// error of the step that failed (undone).
int32_t DeleteEntry(isam::FileSet fs, const rb::RbdataBytes& entry);

// The screen of the editor on an open RBDATA set.
class UserEditor {
 public:
  enum Command { kToggleSort = 1, kDelete = 2, kAdd = 3 };

  UserEditor(plat::Screen& screen, isam::FileSet fs);
  // The main loop, until Esc in the browser.  False when the window could
  // not be opened (kMsgNoMemory was shown in a window and a key read).
  bool Run();

  void EditEntry(rb::RbdataBytes& buffer);
  void ConfirmDelete(rb::RbdataBytes& buffer);
  void PaintLegend();
  int SortKey() const { return browser_.KeyNo(); }
  winkit::Browser& Browser() { return browser_; }

 private:
  void ErrorWindow(const std::string& text);

  plat::Screen& screen_;
  isam::FileSet fs_;
  winkit::Browser browser_;
};

// The whole program after ProcessStart and EngineStart, in the current
// directory; returns the exit code.
int RunRbuser();

}  // namespace rbuser
