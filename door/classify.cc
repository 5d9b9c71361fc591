#include "door/classify.h"

#include <algorithm>

#include "platform/ascii.h"

namespace door {
namespace {

constexpr std::size_t kAreaFirst = 1, kAreaLen = 3;     // AAA
constexpr std::size_t kPrefixFirst = 5, kPrefixLen = 3; // PPP
constexpr std::size_t kLocalPartFirst = 5;              // PPP-NNNN
constexpr std::string_view kLongDistance = "1-";
constexpr int kHoursPerDay = 24;
constexpr uint8_t kSunday = 0, kSaturday = 6;

// first counts from 1 and must not be 0; a start past the end gives an empty piece.
std::string_view Piece(std::string_view s, std::size_t first, std::size_t count) {
  if (first > s.size()) return {};
  return s.substr(first - 1, count);
}

std::string CutDial(std::string s) {
  if (s.size() > kMaxDialNum) s.resize(kMaxDialNum);
  return s;
}

bool InRange(const rb::RANGEREC& r, int32_t v) { return r.LOW <= v && v <= r.HIGH; }

// hours(a, b): whole hours from hour a forward to hour b on a 24-hour clock.
int HoursBetween(int a, int b) { return b >= a ? b - a : kHoursPerDay - a + b; }

// The configured hour: its low byte, brought into 0..23.
int HourOf(uint16_t field) { return (field & 0xFF) % kHoursPerDay; }

// Only the key is put in upper case; FindRow compares exactly, so OLDLEVSTR must be held in upper
// case to match.
std::string UpperKey(std::string_view level) {
  return plat::AsciiUpper(level.substr(0, rb::kMaxLevel));
}

// The first used row whose OLDLEVSTR equals key, or nullptr.  A row with an
// empty OLDLEVSTR is unused and never matches.
const rb::SECLEVREC* FindRow(const std::array<rb::SECLEVREC, rb::kNumLevelRows>& rows,
                             const std::string& key) {
  for (const rb::SECLEVREC& row : rows)
    if (!row.OLDLEVSTR.empty() && row.OLDLEVSTR == key) return &row;
  return nullptr;
}

void TakeRow(const rb::SECLEVREC& row, CallerInfo& ci) {
  ci.EXPIREDATE = row.EXPIREDATE;
  ci.EXTRADAYS = row.EXTRADAYS;
  ci.TIMELEFT = row.TIMELEFT.substr(0, kMaxTimeLeft);
}

}  // namespace

// A short piece still counts: "21" read as three characters gives 21. Keep count at 9 or less,
// since ten digits can overflow the int32_t.
int32_t PieceValue(std::string_view s, std::size_t first, std::size_t count) {
  std::string_view p = Piece(s, first, count);
  if (p.empty() || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  int32_t v = 0;
  for (char c : p) v = v * 10 + (c - '0');
  return v;
}

void Classify(const rb::RBCFGREC& cfg, CallerInfo& ci) {
  ci.BADAREA = ci.METRO = ci.LD = ci.LLD = ci.TOLL = false;
  ci.PREFIXPOS = 0;
  const std::string_view phone = ci.PHONENUM;

  const int32_t area = PieceValue(phone, kAreaFirst, kAreaLen);
  ci.BADAREA = std::any_of(cfg.INVALIDAREA.begin(), cfg.INVALIDAREA.end(),
                           [&](const rb::RANGEREC& r) { return InRange(r, area); });

  const std::string_view areaText = Piece(phone, kAreaFirst, kAreaLen);
  const auto acode = std::find_if(cfg.AREACODE.begin(), cfg.AREACODE.end(),
                                  [&](const rb::ACODEREC& a) { return a.ACODE == areaText; });
  if (acode == cfg.AREACODE.end()) {
    ci.LD = true;
  } else {
    // METRO of the first AREACODE row is ignored, so a caller whose area code matches there keeps
    // METRO false.
    if (acode != cfg.AREACODE.begin()) ci.METRO = acode->METRO;
    const int32_t prefix = PieceValue(phone, kPrefixFirst, kPrefixLen);
    // LLD holds until a range takes the prefix. The first matching row wins, and its index plus
    // one is stored so that 0 can mean none.
    ci.LLD = true;
    for (std::size_t row = 0; row < rb::kNumPrefixes; ++row) {
      if (!InRange(cfg.VALIDPREFIXES[row], prefix)) continue;
      ci.LLD = false;
      ci.TOLL = cfg.TOLLCALL[row];
      ci.PREFIXPOS = static_cast<uint16_t>(row + 1);
      break;
    }
  }

  const std::string localPart(Piece(phone, kLocalPartFirst, std::string_view::npos));
  std::string dial;
  // For 212-555-1234, LD gives 1-212-555-1234; LLD gives the same with SUPPORTZONE, else
  // 1-555-1234; METRO gives 212-555-1234 and a plain local call 555-1234. LLD is tested before
  // METRO, so a METRO caller with an unmatched prefix still gets the 1-.
  if (ci.LD) dial = std::string(kLongDistance) + ci.PHONENUM;
  else if (ci.LLD) dial = std::string(kLongDistance) + (cfg.SUPPORTZONE ? ci.PHONENUM : localPart);
  else dial = ci.METRO ? ci.PHONENUM : localPart;
  ci.DIALNUM = CutDial(std::move(dial));
}

bool LevelLookup(const rb::RBCFGREC& cfg, std::string_view levelStr, CallerInfo& ci) {
  const std::string key = UpperKey(levelStr);
  if (const rb::SECLEVREC* row = FindRow(cfg.SECLEV, key)) {
    ci.NEWLEVSTR = ci.IsLongDistance() ? row->LDNEWLEVSTR : row->NEWLEVSTR;
    ci.REVERIFY = false;
    TakeRow(*row, ci);
    return true;
  }
  if (const rb::SECLEVREC* row = FindRow(cfg.REVALLEV, key)) {
    // A reverifying caller keeps the row's NEWLEVSTR, long distance or not.
    ci.NEWLEVSTR = row->NEWLEVSTR;
    ci.REVERIFY = true;
    TakeRow(*row, ci);
    return true;
  }
  return false;
}

// Both spans run forward from LOWTIME: with 23 and 8 the span is 9, so hour 2 (3 elapsed) is open
// and hour 8 (9 elapsed) is closed. Equal hours give a span of 0, leaving only the weekend rule.
bool LdWindowOpen(const rb::RBCFGREC& cfg, const plat::DateTime& now) {
  const int low = HourOf(cfg.LOWTIME);
  const int span = HoursBetween(low, HourOf(cfg.HITIME));
  const int elapsed = HoursBetween(low, now.hour % kHoursPerDay);
  if (elapsed < span) return true;
  return cfg.SATSUN && (now.dow == kSaturday || now.dow == kSunday);
}

}  // namespace door
