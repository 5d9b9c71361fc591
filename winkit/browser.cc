/*
 * Shows an ISAM key as a scrolling page of rows. rows_ holds the key string and record number of
 * each shown entry, and cursor_ is the highlighted row. A move past the page puts the engine's
 * cursor back on a shown entry, steps from there and reloads the page through LoadFrom, which
 * replaces rows_ only when everything was read. Open has to succeed before Run, as it sizes the
 * record buffer. Run repeats refresh, paint and key until it has something for its caller: a
 * command, a selected entry or a quit. Failures are shown in a window and pass through refresh_
 * and quit_.
 */
#include "winkit/browser.h"

#include <algorithm>

#include "isam/errors.h"
#include "platform/retry.h"

namespace winkit {
namespace {

constexpr uint8_t kTrack = 0xB0;
constexpr uint8_t kSlider = 0xB2;
constexpr plat::RetryRule kLockRetry{kLockTries - 1, kLockRetryMs};

// An engine step tried again while another station holds its lock.
template <typename Op>
isam::Status Retried(Op op) {
  return plat::Retry(kLockRetry, op, isam::IsConflict);
}

// Cuts or pads to exactly width, so a row painted over a longer one leaves nothing behind; a
// negative width gives an empty string.
std::string Fit(std::string text, int width) {
  text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return text;
}

}  // namespace

// window_ is built from setup_, not from the moved-from parameter, so setup_ must stay declared
// before window_ in the class.
Browser::Browser(plat::Screen& screen, BrowserSetup setup)
    : screen_(screen), setup_(std::move(setup)), window_(screen, setup_.window) {}

bool Browser::Open() {
  if (!window_.Open()) return false;
  int32_t length = 0;
  (void)isam::RecordLength(setup_.fs, length);  // 0 for a set that is not open
  // This is the only place record_ gets its size; each later ReadRecord writes into it.
  record_.assign(static_cast<std::size_t>(std::max(length, 0)), 0);
  (void)isam::SetCursorRecovery(setup_.fs, setup_.keyNo, true);  // the steps report a bad key
  // Makes the first Run load a page.
  refresh_ = true;
  return true;
}

void Browser::Close() { window_.Close(); }

// Registering a key again replaces its command.
void Browser::AddCommand(uint16_t key, int command) { commands_[key] = command; }

// Keeps the highlighted entry across a change of sort: its record is read, its key in the new
// order is built, and Focus loads the page around it.
void Browser::SetKey(int keyNo) {
  const bool keep = setup_.buildKey && !rows_.empty();
  const isam::RecNo rec = keep ? rows_[static_cast<std::size_t>(cursor_)].rec : 0;
  setup_.keyNo = keyNo;
  (void)isam::SetCursorRecovery(setup_.fs, keyNo, true);  // the steps report a bad key
  // Set before the attempt to keep the entry; a Focus that succeeds clears it again.
  refresh_ = true;
  if (!keep) {
    rows_.clear();
    return;
  }
  if (!Retried([&] { return isam::ReadRecord(setup_.fs, rec, record_.data()); }).Ok()) {
    // The rows carry key strings of the old order and cannot be searched for under the new one.
    // With none left, the pending refresh starts at the first entry.
    rows_.clear();
    return;
  }
  Focus(setup_.buildKey(record_.data(), keyNo), rec);
}

// When the entry is gone, the highlight falls on the next one in order, or on the last if none
// follows.
void Browser::Focus(const std::string& key, isam::RecNo rec) {
  if (Reload(key, rec, 0)) refresh_ = false;
}

std::vector<isam::RecNo> Browser::ShownRecords() const {
  std::vector<isam::RecNo> out;
  for (const Row& r : rows_) out.push_back(r.rec);
  return out;
}

// ---- reading through the key ------------------------------------------------

// A step's status as a Step: the errors in `ends` say there is no entry.
static Browser::Step StepOf(isam::Status s, std::initializer_list<uint16_t> ends) {
  if (s.Ok()) return Browser::Step::kOk;
  for (uint16_t e : ends) {
    if (s.Error() == e) return Browser::Step::kEnd;
  }
  // The status travels with the step so that Failed can tell a lock conflict from other errors.
  return {Browser::Step::kFailed, s};
}

isam::Status Browser::StepOnce(std::string& key, isam::RecNo& rec, bool forward) {
  return forward ? isam::StepNext(setup_.fs, setup_.keyNo, rec, key)
                 : isam::StepPrev(setup_.fs, setup_.keyNo, rec, key);
}

Browser::Step Browser::First(std::string& key, isam::RecNo& rec, bool last) {
  // Reset and step are retried together, so a second try also starts from the reset cursor. From
  // there a step forward gives the first entry and a step back the last; kEnd means the key is
  // empty.
  const isam::Status s = Retried([&] {
    const isam::Status reset = isam::ResetCursor(setup_.fs, setup_.keyNo);
    return reset.Ok() ? StepOnce(key, rec, !last) : reset;
  });
  return StepOf(s, {isam::err::kEndOfKey, isam::err::kStartOfKey});
}

// Steps from wherever the key's cursor stands, so a Position, First or search on the same key must
// come before it. key and rec receive the entry reached.
Browser::Step Browser::Next(std::string& key, isam::RecNo& rec, bool forward) {
  const isam::Status s = Retried([&] { return StepOnce(key, rec, forward); });
  return StepOf(s, {isam::err::kEndOfKey, isam::err::kStartOfKey});
}

// Puts the key's cursor on (key, rec); kEnd when that entry is gone.
Browser::Step Browser::Position(const std::string& key, isam::RecNo rec) {
  // The search can write to its key and record arguments, as LoadFrom relies on; the copies keep
  // the caller's entry intact.
  std::string k = key;
  isam::RecNo r = rec;
  const isam::Status s =
      Retried([&] { return isam::FindKeyRef(setup_.fs, setup_.keyNo, r, k, 0); });
  return StepOf(s, {isam::err::kPairNotFound});
}

// Overwrites record_ for each row, so whoever needs a record longer must copy it, as ReadSelected
// does.
isam::Status Browser::BuildRow(Row& row) {
  const isam::Status s =
      Retried([&] { return isam::ReadRecord(setup_.fs, row.rec, record_.data()); });
  if (s.Ok()) row.text = setup_.buildRow ? setup_.buildRow(record_.data()) : std::string();
  return s;
}

// Fills the page from the first entry at or after (key, rec) onwards; when
// that leaves rows free, with the entries before it.  False on a failure
// (shown).
bool Browser::LoadFrom(std::string key, isam::RecNo rec) {
  // Collected apart from rows_, so that a failure on the way leaves the old page in place.
  std::vector<Row> rows;
  Step s = StepOf(Retried([&] { return isam::FindKeyRef(setup_.fs, setup_.keyNo, rec, key, 1); }),
                  {isam::err::kEndOfKey, isam::err::kNextNotValid});
  while (s == Step::kOk) {
    rows.push_back(Row{key, rec, {}});
    if (static_cast<int>(rows.size()) >= PageRows()) break;
    s = Next(key, rec, true);
  }
  if (s == Step::kFailed) return Failed(s.failure), false;
  // Room left: the entries before the first row (or the last ones).
  std::vector<Row> before;
  if (static_cast<int>(rows.size()) < PageRows()) {
    if (rows.empty()) {
      // Nothing lies at or after the wanted entry, so the last entry of the key becomes the
      // anchor.
      s = First(key, rec, true);
      if (s == Step::kOk) rows.push_back(Row{key, rec, {}});
    } else {
      // The forward loop left the cursor at the end of the key; it must return to the first row
      // before stepping back. If that entry has just gone, the page stays short.
      key = rows.front().key;
      rec = rows.front().rec;
      s = Position(key, rec);
    }
    while (s == Step::kOk && static_cast<int>(rows.size() + before.size()) < PageRows()) {
      s = Next(key, rec, false);
      if (s == Step::kOk) before.push_back(Row{key, rec, {}});
    }
    if (s == Step::kFailed) return Failed(s.failure), false;
  }
  // These were gathered nearest first and must be turned round. With 22 page rows and 4 entries
  // from the anchor on, up to 18 earlier ones go in front, and the anchor lands on row 18, counted
  // from 0.
  std::reverse(before.begin(), before.end());
  before.insert(before.end(), rows.begin(), rows.end());
  for (Row& r : before) {
    if (const isam::Status built = BuildRow(r); !built.Ok()) return Failed(built), false;
  }
  cursor_ = static_cast<int>(before.size() - rows.size());  // the anchor's row
  rows_ = std::move(before);
  return true;
}

// Loads from (key, rec) with the highlight `cursor` rows below that entry.
bool Browser::Reload(const std::string& key, isam::RecNo rec, int cursor) {
  if (!LoadFrom(key, rec)) return false;
  // LoadFrom has left cursor_ on the anchor's row, and the offset counts from there: anchor row 17
  // and offset 3 give 20, while offset 6 is held at 21, the last of 22 rows.
  cursor_ = rows_.empty() ? 0 : std::clamp(cursor_ + cursor, 0, static_cast<int>(rows_.size()) - 1);
  return true;
}

// Esc at the message asks Run to quit; any other key leaves the refresh pending, so the page is
// read again on Run's next pass.
bool Browser::Failed(isam::Status failure) {
  if (Message(isam::IsConflict(failure) ? kMsgFileLocked : kMsgFatal) == plat::key::kEsc)
    quit_ = true;
  refresh_ = true;
  return quit_;
}

uint16_t Browser::Message(const char* text) {
  const WindowLayout& w = setup_.window;
  WindowLayout m;
  m.frame = kSingleFrame;
  m.frameAttr = setup_.messageAttr;
  m.textAttr = setup_.messageAttr;
  // One blank on each side of the text. In a window from column 2 to 79, a text of 20 gives width
  // 22 and columns 30 to 51, with 28 columns free on either side.
  const int width = static_cast<int>(std::string_view(text).size()) + 2;
  m.left = std::max(1, (w.left + w.right - width) / 2 + 1);
  m.right = m.left + width - 1;
  m.top = (w.top + w.bottom) / 2 - 1;
  m.bottom = m.top + 2;
  return ShowMessage(screen_, m, text, setup_.messageAttr);
}

// ---- moving -----------------------------------------------------------------

void Browser::Home() { Jump(false); }
void Browser::End() { Jump(true); }

// To the first or the last entry of the key.
void Browser::Jump(bool last) {
  // For the last entry the page fills up with those before it, so the highlight ends on the bottom
  // row. An empty key clears the rows, and Paint then shows the no-records text.
  std::string key;
  isam::RecNo rec = 0;
  const Step s = First(key, rec, last);
  if (s == Step::kFailed) {
    Failed(s.failure);
  } else if (s == Step::kEnd) {
    rows_.clear();
  } else {
    Reload(key, rec, 0);
  }
}

// The entry after (forward) or before a shown row.
Browser::Step Browser::Beside(const Row& row, bool forward, std::string& key, isam::RecNo& rec) {
  // The cursor may be anywhere after a load or a scroll bar paint, so it is set on the row first.
  // kEnd means either no neighbour or that the row's own entry has gone.
  key = row.key;
  rec = row.rec;
  const Step s = Position(key, rec);
  return s == Step::kOk ? Next(key, rec, forward) : s;
}

void Browser::Up() {
  if (rows_.empty()) return;
  if (cursor_ > 0) {
    --cursor_;
    return;
  }
  std::string key;
  isam::RecNo rec = 0;
  const Step s = Beside(rows_.front(), false, key, rec);
  if (s == Step::kFailed) {
    Failed(s.failure);
  } else if (s == Step::kOk) {
    // The entry above becomes the top row, which scrolls the page by one.
    Reload(key, rec, 0);
  }
}

void Browser::Down() {
  if (rows_.empty()) return;
  if (cursor_ + 1 < static_cast<int>(rows_.size())) {
    ++cursor_;
    return;
  }
  std::string key;
  isam::RecNo rec = 0;
  const Step s = Beside(rows_.back(), true, key, rec);
  if (s == Step::kFailed) {
    Failed(s.failure);
  } else if (s == Step::kOk) {
    // Starting at the second row moves the page up by one and brings the new entry in at the
    // bottom, where the offset puts the highlight. On a page of one row the new entry is itself
    // the start. second is a copy in both cases, so replacing rows_ does not affect it.
    const Row& second = rows_.size() > 1 ? rows_[1] : Row{key, rec, {}};
    Reload(second.key, second.rec, PageRows() - 1);
  }
}

void Browser::PageDown() {
  if (rows_.empty()) return;
  std::string key;
  isam::RecNo rec = 0;
  const Step s = Beside(rows_.back(), true, key, rec);
  if (s == Step::kFailed) {
    Failed(s.failure);
  } else if (s == Step::kEnd) {
    cursor_ = static_cast<int>(rows_.size()) - 1;
  } else {
    // The highlight keeps its row on a full page. With 5 entries left and 22 rows, the new entries
    // start at row 17, so a highlight on row 3 goes to row 20.
    Reload(key, rec, cursor_);
  }
}

void Browser::PageUp() {
  if (rows_.empty()) return;
  std::string key = rows_.front().key;
  isam::RecNo rec = rows_.front().rec;
  Step s = Position(key, rec);
  int back = 0;
  // Stepped separately from key and rec, which keep the last entry reached when the start of the
  // key cuts the walk short. With 5 entries above, the page then starts at the first entry.
  std::string k = key;
  isam::RecNo r = rec;
  while (s == Step::kOk && back < PageRows()) {
    s = Next(k, r, false);
    if (s == Step::kOk) {
      key = k;
      rec = r;
      ++back;
    }
  }
  if (s == Step::kFailed) {
    Failed(s.failure);
  } else if (back == 0) {
    cursor_ = 0;
  } else {
    Reload(key, rec, cursor_);
  }
}

// Checks that the row's key and record number are still paired before reading, because the page
// may be older than another station's change. selected_ changes only on success.
bool Browser::ReadSelected() {
  if (rows_.empty()) return false;
  const Row& row = rows_[static_cast<std::size_t>(cursor_)];
  const Step s = Position(row.key, row.rec);
  const char* failure = nullptr;
  if (s == Step::kEnd) failure = kMsgRecordGone;
  if (s == Step::kFailed) failure = isam::IsConflict(s.failure) ? kMsgLockedRecord : kMsgFatal;
  if (failure == nullptr) {
    const isam::Status read =
        Retried([&] { return isam::ReadRecord(setup_.fs, row.rec, record_.data()); });
    if (!read.Ok()) {
      failure = isam::IsConflict(read) ? kMsgLockedRecord : kMsgFatal;
    } else if (std::any_of(record_.begin(), record_.begin() + 4,
                           [](uint8_t b) { return b != 0; })) {
      failure = kMsgRecordGone;  // the status word of a deleted record
    }
  }
  if (failure != nullptr) {
    Message(failure);
    // For an entry that has gone, the reread takes it off the page.
    refresh_ = failure == kMsgRecordGone;  // a lock or a fault would only fail again
    return false;
  }
  // A copy, since the next page load reuses record_.
  selected_ = record_;
  return true;
}

// ---- painting and the loop ---------------------------------------------------

void Browser::PaintScrollBar() {
  const WindowLayout& w = setup_.window;
  const int n = PageRows();
  int slider = -1;
  if (!rows_.empty()) {
    const Row& row = rows_[static_cast<std::size_t>(cursor_)];
    uint16_t pos = 0;
    // Positions run from 0 to n - 1, one for each page row; the scale is kept at 1 or more for a
    // page of one row.
    const auto scale = static_cast<uint16_t>(std::max(n - 1, 1));
    const isam::Status estimated =
        isam::EstimateKeyPosition(setup_.fs, setup_.keyNo, pos, scale, row.key, row.rec);
    slider = estimated.Ok() ? std::min<int>(pos, n - 1) : 0;
    // The estimate is rough on a small key: the ends are exact.
    std::string key;
    isam::RecNo rec = 0;
    // No entry after the row puts the slider at the bottom, none before it at the top. The order
    // matters for a single entry, which meets both tests and ends at the top.
    if (Beside(row, true, key, rec) == Step::kEnd) slider = n - 1;
    if (Beside(row, false, key, rec) == Step::kEnd) slider = 0;
  }
  for (int i = 0; i < n; ++i) {
    const char c = static_cast<char>(i == slider ? kSlider : kTrack);
    // The bar is drawn over the right side of the frame, one column outside the interior.
    WriteAt(screen_, w.top + i, w.right + 1, w.frameAttr, std::string_view(&c, 1));
  }
}

void Browser::Paint() {
  const int cols = window_.Cols();
  if (rows_.empty()) {
    window_.ClearInterior();
    window_.Write(1, 2, setup_.rowAttr, kMsgNoRecords);
  }
  for (int i = 0; i < PageRows() && !rows_.empty(); ++i) {
    const bool has = i < static_cast<int>(rows_.size());
    // Rows below the last entry are written as blanks, which wipes what an earlier, fuller page
    // left there.
    const std::string text = has ? " " + rows_[static_cast<std::size_t>(i)].text : std::string();
    window_.Write(i + 1, 1, i == cursor_ ? setup_.barAttr : setup_.rowAttr, Fit(text, cols));
  }
  PaintScrollBar();
  HideCursor(screen_);
}

// Reads the page again from its top entry, the highlight on the same row; a
// failure was shown and leaves the old rows.
void Browser::Refresh() {
  // Cleared before the load, because Failed sets it again when the load goes wrong.
  refresh_ = false;
  if (rows_.empty()) {
    Home();
    return;
  }
  const Row top = rows_.front();
  const int cursor = cursor_;
  if (Reload(top.key, top.rec, 0)) {
    // The row is set directly and not as an offset: after a deletion near the end, the old top
    // entry may sit lower with earlier ones above it, and the highlight should still stay where it
    // was on the screen.
    cursor_ = std::clamp(cursor, 0, std::max(static_cast<int>(rows_.size()) - 1, 0));
  }
}

// Can be called again after each return; rows and highlight are kept between calls, and only the
// quit request is reset.
int Browser::Run() {
  quit_ = false;
  for (;;) {
    if (refresh_) {
      Refresh();
      if (quit_) return kQuit;
    }
    Paint();
    const uint16_t k = ReadKey(screen_);
    switch (k) {
      case plat::key::kUp: Up(); break;
      case plat::key::kDown: Down(); break;
      case plat::key::kPgUp: PageUp(); break;
      case plat::key::kPgDn: PageDown(); break;
      case plat::key::kHome: Home(); break;
      case plat::key::kEnd: End(); break;
      case plat::key::kEsc: return kQuit;
      case plat::key::kEnter:
        // When the entry cannot be read, its message has been shown and the browser carries on.
        if (ReadSelected()) return kSelect;
        break;
      default: {
        // Looked up only after the fixed keys, so a command registered on one of those, such as
        // Enter, would not be reached. An unknown key just repaints.
        const auto it = commands_.find(k);
        if (it != commands_.end()) return it->second;
      }
    }
    // Catches an Esc given at a failure message during a move.
    if (quit_) return kQuit;
  }
}

}  // namespace winkit
