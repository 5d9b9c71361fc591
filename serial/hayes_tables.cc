// The default command, response and numeric code tables.
#include <cstring>

#include "serial/hayes_internal.h"

namespace serial::detail {
namespace {

// Packs the default command, response and result code lists into a modem record's byte tables and
// searches those tables. FillTables writes the entries; FindCommand, MatchVerbal and FindCode then
// walk the record's arrays rather than the constant lists, so an entry altered in the record takes
// effect. Each search stops at the zero end marker or at the stored table size, whichever comes
// first.
struct CommandEntry {
  uint8_t code;
  const char* letters;
  uint8_t flags;
};
constexpr CommandEntry kCommands[] = {
    {1, "A", 7},   {2, "A/", 0},  {3, "C", 3},   {4, "D", 7},   {5, "E", 3},
    {6, "F", 3},   {7, "H", 3},   {8, "M", 3},   {9, "O", 3},   {10, "Q", 3},
    {11, "S", 3},  {12, "S", 3},  {13, "P", 3},  {14, "V", 3},  {15, "X", 3},
    {16, "Z", 3},  {17, "T", 3},  {18, "L", 3},  {19, "&C", 3}, {20, "&D", 3},
    {21, "+++", 0}};

struct ResponseEntry {
  const char* text;
  uint8_t id;
};
constexpr ResponseEntry kResponses[] = {
    {"CONNECT", 1}, {"NO CARRIER", 3}, {"ERROR", 4}, {"NO DIAL", 6},
    {"NO TONE", 6}, {"BUSY", 7},       {"NO ANSWER", 8}, {"VOICE", 9},
    {"RING", 2},    {"OK", 0}};

struct CodeEntry {
  uint8_t code;
  uint16_t speedWord;
  uint8_t id;
};
// Code 9 carries id 99, kRespUnknown, so FindCode can succeed and still yield an unknown response.
constexpr CodeEntry kCodes[] = {
    {0, 0, 0},      {1, 0x0002, 1}, {2, 0, 2},  {3, 0, 3},
    {4, 0, 4},      {5, 0x0008, 1}, {6, 0, 6},  {7, 0, 7},
    {8, 0, 8},      {9, 0, 99},     {10, 0x0010, 1}, {255, 0, 0}};

}  // namespace

void FillTables(HayesModem* m) {
  // The zero fill supplies the end marker. The packed entries take 89 of the 110 bytes, so a zero
  // length follows the last one; an added entry must still leave room for it.
  m->commandTable.fill(0);
  size_t at = 0;
  for (const CommandEntry& e : kCommands) {
    size_t n = strlen(e.letters);
    m->commandTable[at++] = static_cast<uint8_t>(n + 2);
    m->commandTable[at++] = e.flags;
    for (size_t i = 0; i < n; ++i) m->commandTable[at++] = static_cast<uint8_t>(e.letters[i]);
    m->commandTable[at++] = e.code;
  }
  m->commandTableSize = kCommandTableSize;

  m->responseTable.fill(0);
  at = 0;
  for (const ResponseEntry& e : kResponses) {
    size_t n = strlen(e.text);
    m->responseTable[at++] = static_cast<uint8_t>(n + 1);
    for (size_t i = 0; i < n; ++i) m->responseTable[at++] = static_cast<uint8_t>(e.text[i]);
    m->responseTable[at++] = e.id;
  }
  m->responseTableSize = kResponseTableSize;

  // Twelve entries of four bytes fill 48 of the 60 bytes, and the zero at index 48 ends the table.
  m->codeTable.fill(0);
  at = 0;
  for (const CodeEntry& e : kCodes) {
    m->codeTable[at++] = e.code;
    m->codeTable[at++] = static_cast<uint8_t>(e.speedWord >> 8);
    m->codeTable[at++] = static_cast<uint8_t>(e.speedWord);
    m->codeTable[at++] = e.id;
  }
  m->codeTableSize = kCodeTableSize;
}

bool FindCommand(const HayesModem* m, uint8_t code, std::string* letters,
                 uint8_t* flags) {
  const auto& t = m->commandTable;
  size_t at = 0;
  while (at < m->commandTableSize && t[at] != 0) {
    size_t len = t[at];
    if (len < 2 || at + 1 + len > m->commandTableSize) return false;  // damaged
    // The code is the entry's last byte. For "&C" the length is 4: flags at at+1, letters at at+2
    // and at+3, code at at+4.
    if (t[at + len] == code) {
      *flags = t[at + 1];
      letters->assign(reinterpret_cast<const char*>(&t[at + 2]), len - 2);
      return true;
    }
    at += 1 + len;
  }
  return false;
}

uint8_t MatchVerbal(const HayesModem* m, std::string_view response) {
  const auto& t = m->responseTable;
  size_t at = 0, bestLen = 0;
  uint8_t best = kRespUnknown;
  while (at < m->responseTableSize && t[at] != 0) {
    size_t len = t[at];
    if (len < 1 || at + 1 + len > m->responseTableSize) break;  // damaged
    std::string_view text(reinterpret_cast<const char*>(&t[at + 1]), len - 1);
    // The longest text found anywhere in the response wins, and a tie keeps the earlier entry.
    // "CONNECT 2400" matches on the 7 characters of CONNECT.
    if (!text.empty() && response.find(text) != std::string_view::npos &&
        text.size() > bestLen) {
      best = t[at + len];
      bestLen = text.size();
      if (text.size() == response.size()) break;  // the whole response
    }
    at += 1 + len;
  }
  return best;
}

bool FindCode(const HayesModem* m, int code, uint16_t* speedWord, uint8_t* id) {
  const auto& t = m->codeTable;
  for (size_t at = 0; at + 4 <= m->codeTableSize; at += 4) {
    // Code 0 is a real entry only at index 0.
    if (at > 0 && t[at] == 0) break;
    if (t[at] == code) {
      *speedWord = static_cast<uint16_t>((t[at + 1] << 8) | t[at + 2]);
      *id = t[at + 3];
      return true;
    }
  }
  return false;
}

uint32_t SpeedOfWord(uint16_t word) {
  // Exactly one listed bit must remain after the mask. The 0x0002 of code 1 has no case and gives
  // 0.
  switch (word & kSpeedBits) {
    case 0x004: return 600;
    case 0x008: return 1200;
    case 0x010: return 2400;
    case 0x020: return 4800;
    case 0x040: return 7200;
    case 0x080: return 9600;
    case 0x100: return 12000;
    case 0x200: return 14400;
    default: return 0;
  }
}

}  // namespace serial::detail
