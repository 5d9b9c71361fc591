// Table walks shared by the modem layer's files.
#pragma once
#include <string>
#include <string_view>

#include "serial/hayes_modem.h"

namespace serial::detail {

inline constexpr uint16_t kSpeedBits = 0x3FE;     // bits 1-9 of a speed word
inline constexpr uint16_t kReliableBit = 0x001;   // bit 0: error-corrected

void FillTables(HayesModem* m);
// The letters and flags of a command code; false when not in the table.
bool FindCommand(const HayesModem* m, uint8_t code, std::string* letters,
                 uint8_t* flags);
// The id of the longest table text found in an upper-cased response, or 99.
uint8_t MatchVerbal(const HayesModem* m, std::string_view response);
bool FindCode(const HayesModem* m, int code, uint16_t* speedWord, uint8_t* id);
uint32_t SpeedOfWord(uint16_t word);

}  // namespace serial::detail
