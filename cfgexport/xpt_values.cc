/*
 * Turns field values into text and reads them back, keeping no state between calls. Writing passes
 * a string through QuoteIfNeeded, which adds quotes only where plain text would not survive.
 * Reading passes it through TextValue, which decodes only after QuotedEnd has found the closing
 * quote and accepted every escape. The letters QuoteIfNeeded writes after a caret must stay the
 * ones Unescaped knows, or exported text no longer reads back.
 */
#include "cfgexport/xpt_values.h"

#include <charconv>

namespace xpt {

std::string PadLeft(std::string_view s, std::size_t width, char fill) {
  std::string out;
  // The test keeps the unsigned subtraction from wrapping when s is already wider than width.
  if (s.size() < width) out.assign(width - s.size(), fill);
  out += s;
  return out;
}

// A minus sign counts toward the width: -5 becomes " -5", while -1234 is written whole.
std::string Num3(int16_t v) { return PadLeft(std::to_string(v), 3, ' '); }

std::string ZeroPad(uint32_t v, std::size_t width) {
  return PadLeft(std::to_string(v), width, '0');
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

namespace {

constexpr char kQuote = '"';
constexpr char kCaret = '^';
constexpr char kLineFeed = '\n';
constexpr char kReturn = '\r';

// The byte a caret escape stands for, 0 when the letter is none.
char Unescaped(char letter) {
  switch (letter) {
    case kCaret: return kCaret;
    case 'J': return kLineFeed;
    case 'M': return kReturn;
    case 'Z': return kDosEndOfFile;
    // 0 is free to mean "no escape" because no valid letter stands for a NUL byte.
    default: return 0;
  }
}

bool NeedsQuotes(std::string_view s, bool inRow) {
  if (s.find_first_of("\r\n\x1A") != std::string_view::npos) return true;
  // Blanks are skipped first because TextValue also looks for an opening quote behind them.
  if (!TrimLeft(s).empty() && TrimLeft(s).front() == kQuote) return true;
  if (!inRow || s.empty()) return false;
  return s.find(':') != std::string_view::npos || s.front() == ' ' || s.back() == ' ';
}

}  // namespace

std::string QuoteIfNeeded(std::string_view s, bool inRow) {
  if (!NeedsQuotes(s, inRow)) return std::string(s);
  std::string out(1, kQuote);
  for (char c : s) {
    switch (c) {
      case kQuote: out += "\"\""; break;
      case kCaret: out += "^^"; break;
      case kLineFeed: out += "^J"; break;
      case kReturn: out += "^M"; break;
      case kDosEndOfFile: out += "^Z"; break;
      default: out.push_back(c);
    }
  }
  out.push_back(kQuote);
  return out;
}

std::size_t QuotedEnd(std::string_view s, std::size_t from) {
  for (std::size_t i = from + 1; i < s.size(); ++i) {
    if (s[i] == kQuote) {
      // A doubled quote is data, so both are stepped over: for "a""b" the scan skips indexes 2 and
      // 3, and the quote at 5 gives 6.
      if (i + 1 < s.size() && s[i + 1] == kQuote) {
        ++i;
        continue;
      }
      return i + 1;
    }
    if (s[i] == kCaret) {
      // One bad escape makes the whole value malformed, so TextValue then returns it as plain
      // text, carets included.
      if (i + 1 >= s.size() || Unescaped(s[i + 1]) == 0) return std::string_view::npos;
      ++i;
    }
  }
  return std::string_view::npos;
}

std::string TextValue(std::string_view piece, Trimming trim) {
  const std::string_view t = TrimLeft(piece);
  if (!t.empty() && t.front() == kQuote) {
    const std::size_t end = QuotedEnd(t, 0);
    if (end != std::string_view::npos && Trim(t.substr(end)).empty()) {
      std::string out;
      // QuotedEnd checked it: inside, a quote is doubled and a caret is
      // followed by its letter.
      for (std::size_t i = 1; i + 1 < end; ++i) {
        char c = t[i];
        if (c == kQuote || c == kCaret) {
          ++i;
          c = c == kQuote ? kQuote : Unescaped(t[i]);
        }
        out.push_back(c);
      }
      return out;
    }
  }
  switch (trim) {
    case Trimming::kLeft: return std::string(t);
    case Trimming::kBoth: return std::string(Trim(piece));
    case Trimming::kNone: break;
  }
  return std::string(piece);
}

std::optional<int32_t> ReadInt(std::string_view s, int32_t lo, int32_t hi) {
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only the end
  // check rejects it.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<bool> ReadYn(std::string_view s) {
  s = Trim(s);
  if (s == "Y" || s == "y") return true;
  if (s == "N" || s == "n") return false;
  return std::nullopt;
}

}  // namespace xpt
