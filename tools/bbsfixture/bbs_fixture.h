// A BBS board laid down by the project's own code, for the tests and the
// demo: the user databases of Wildcat! 2.x (USERFILE), Wildcat! 3.x
// (ALLUSERS) and ProBoard (PROUSERS) with their keys, the Wildcat! 3.x
// message base MSG000 with its status record, and the small Wildcat! 3.x
// files MAKEWILD.DAT, CONFDESC.DAT, NODEINFO.DAT and USERINFO.DAT.
//
// Record layouts (the fields the door uses sit where the BBS keeps them;
// every other byte of a user record is filled with a pattern of the user's
// number so a change to it shows):
//   USERFILE  400-byte records; name at 4, date at 216 (32-bit day number),
//             level at 228; key 1 UserNameKey(name, 23), key 2 WordToKey(level)
//             + UserNameKey(name, 5) (duplicates allowed)
//   ALLUSERS  1024-byte records; name at 4, user number at 88 (16-bit),
//             phone at 92, expiration at 804, date at 806, conference flags
//             at 870 + 4c (0x0101 in every conference); key 1 the 19-byte
//             packed last-first name, key 2 WordToKey(user number), key 3
//             WordToKey(expiration) (duplicates allowed)
//   PROUSERS  300-byte records; name at 4, level at 132; key 1 the name
//             upper-cased (at most 30 characters)
//   MSG000    512-byte sections, six keys, record 1 the status record
// The keys are built, and their lengths taken, as the door's are
// (common/bbs_user_keys.h), and MAKEWILD.DAT, CONFDESC.DAT and NODEINFO.DAT
// are laid out as the door reads them (door/bbs/wildcat_cfg.h): the tests
// check the door's name keys and its reading of those files against copies
// of their own.
//
// The engine must have been started (isam::EngineStart) with a page cache.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bbsfixture {

// The user records' layouts are an independent copy, written out here as
// the BBS keeps its files and not taken from the door: the upgrade's tests
// check with them what the door wrote, so that a door that reads or writes
// a field in the wrong place is caught.
inline constexpr int32_t kWc2RecordLength = 400;
inline constexpr int32_t kWc3RecordLength = 1024;
inline constexpr int32_t kPbRecordLength = 300;
inline constexpr int32_t kMsgSection = 512;
inline constexpr std::size_t kNameAt = 4;
inline constexpr std::size_t kWc2DateAt = 216;   // 32-bit day number, 1 Jan 1600 = 0
inline constexpr std::size_t kWc2LevelAt = 228;  // 16-bit
inline constexpr std::size_t kWc3UserNumberAt = 88;
inline constexpr std::size_t kWc3PhoneAt = 92;   // length byte + 15 characters
inline constexpr std::size_t kWc3PhoneMax = 15;
inline constexpr std::size_t kWc3ExpireAt = 804;  // 16-bit, days from 1 Jan 1900
inline constexpr std::size_t kWc3DateAt = 806;    // 16-bit, days from 1 Jan 1900
inline constexpr std::size_t kWc3ConfFlagsAt = 870;  // 4 bytes per conference, flags first
inline constexpr std::size_t kWc3ConfEntry = 4;
inline constexpr uint16_t kWc3ConfFlags = 0x0101;  // what the fixture's users have set
inline constexpr std::size_t kPbLevelAt = 132;     // 16-bit
inline constexpr int kMsgKeyCount = 6;

struct User {
  std::string name;
  uint16_t level = 10;     // Wildcat! 2.x and ProBoard
  std::string phone;       // Wildcat! 3.x
  uint16_t expire = 0;     // Wildcat! 3.x, WcDate
  uint16_t date = 0;       // Wildcat! 3.x, WcDate
  int32_t wc2date = 0;     // Wildcat! 2.x, day number
};

// The record bytes the builders store for users[i] (i counts from 0).
std::vector<uint8_t> Wc2Record(const User& u, std::size_t i);
std::vector<uint8_t> Wc3Record(const User& u, std::size_t i);
std::vector<uint8_t> PbRecord(const User& u, std::size_t i);

// Each creates its file set at base (a path without extension) and returns
// "" or what failed ("ENGINE ERROR n at ...").
std::string CreateWildcat2Users(const std::string& base, const std::vector<User>& users);
std::string CreateWildcat3Users(const std::string& base, const std::vector<User>& users);
std::string CreateProBoardUsers(const std::string& base, const std::vector<User>& users);
std::string CreateMessageBase(const std::string& base);

// The small files; "" or what failed.
std::string WriteMakeWild(const std::string& path, const std::string& first,
                          const std::string& last);
std::string WriteConfDesc(const std::string& path, const std::string& msgDir);
std::string WriteNodeInfo(const std::string& path);
// A USERINFO.DAT of 12 lines with the caller's name and profile.
std::string WriteUserInfo(const std::string& path, const std::string& name,
                          const std::string& profile);

// A whole board in dir ("WC2X", "WC3X" or "PROBOARD"): the user database
// and, for Wildcat! 3.x, MSG000, MAKEWILD.DAT (the first user is the sysop),
// CONFDESC.DAT (conference 0's messages in dir), NODEINFO.DAT.
std::string LayDownBoard(const std::string& board, const std::string& dir,
                         const std::vector<User>& users);

}  // namespace bbsfixture
