// The keys of the BBS's user files, as the door builds them when it moves a
// caller's entries and as `isamtool check` compares them with the records:
// the name keys of Wildcat! 2.x USERFILE, Wildcat! 3.x ALLUSERS and ProBoard
// PROUSERS, the level key of USERFILE and the expiration key of ALLUSERS.
//
// Record fields the keys are built from (the rest of a record is the
// BBS's):
//   all three  offset 4    the user's name, length byte + characters
//   USERFILE   offset 228  16-bit security level
//   ALLUSERS   offset 804  16-bit expiration date (days from 1 Jan 1900)
// Keys:
//   USERFILE  key 1 UserNameKey(name, 23); key 2 WordToKey(level) + UserNameKey(name, 5)
//   ALLUSERS  key 1 PackKey6(LastFirst(name) NUL-padded to 30, 19);
//             key 3 WordToKey(expiration); key 2 is the BBS's own
//   PROUSERS  key 1 the name upper-cased, at most 30 characters, unpacked
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isam/engine.h"
#include "isam/rebuild.h"

namespace rb {

inline constexpr std::size_t kBbsNameAt = 4;
inline constexpr std::size_t kWc2LevelAt = 228;
inline constexpr std::size_t kWc3ExpireAt = 804;
inline constexpr int kWc2LevelKey = 2;
inline constexpr int kWc3ExpireKey = 3;
// The key lengths: the shapes a user file's keys have.
inline constexpr uint8_t kWc2NameKeyBytes = 23;
inline constexpr uint8_t kWc2LevelKeyNameBytes = 5;
inline constexpr uint8_t kWc2LevelKeyBytes = 2 + kWc2LevelKeyNameBytes;
inline constexpr uint8_t kWc3NameKeyBytes = 19;
inline constexpr uint8_t kWc3ExpireKeyBytes = 2;
inline constexpr std::size_t kPbNameKeyMax = 30;

// The name in upper case, its last word first (the first 80 characters of
// the name, the result cut to 40).
std::string LastFirst(std::string_view name);
// PackKey6(LastFirst(name), n), cut to at most 23 bytes.
std::string UserNameKey(std::string_view name, uint8_t n);
std::string Wc3NameKey(std::string_view name);       // ALLUSERS key 1
std::string ProBoardNameKey(std::string_view name);  // PROUSERS key 1
// USERFILE key 2.
std::string Wc2LevelKey(uint16_t level, std::string_view name);

// A user file a set is: its name, the keys of it that records give, and
// their builder (over records of the set's length).
struct BbsUserFile {
  std::string_view name;
  std::vector<int> keys;
  isam::KeyBuilder build;
};

// The user file the set of this name is (USERFILE, ALLUSERS or PROUSERS,
// its file name matched without regard to case), when the set has that
// file's shape: records long enough for the fields, the keys of the
// lengths above.  nullptr otherwise.
const BbsUserFile* BbsUserFileOf(isam::FileSet fs, std::string_view setName);

}  // namespace rb
