// How ComInit turns the caller record and the environment into DoorComRec.
//
// WCIRQID and WCBASEID are read as integers once trailing blanks are cut:
// leading blanks and a sign are allowed, "$" introduces hexadecimal digits,
// any other character makes the value invalid.  A valid WCIRQID gives the
// IRQ (its low byte), else COM1/COM3 use IRQ 4 and COM2/COM4 IRQ 3.  A valid
// WCBASEID gives the base address, else the port's standard base is used and
// the local screen is to be cleared (*clearLocal).
#pragma once
#include <cstdint>
#include <string_view>

#include "door/console/console.h"

namespace door {

inline constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr uint8_t kComIrq[4] = {4, 3, 4, 3};

// Reads an environment integer as described above; false when invalid.
bool ParseEnvInteger(std::string_view text, int32_t* value);

// True for the ports the console can open (COM1..COM4).
inline bool ComPortValid(uint8_t comPort) { return comPort >= 1 && comPort <= 4; }

DoorComRec FillComSettings(uint16_t baud, uint8_t comPort, bool cts,
                           std::string_view wcIrqId, std::string_view wcBaseId,
                           bool* clearLocal);

}  // namespace door
