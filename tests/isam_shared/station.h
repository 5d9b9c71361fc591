// Test fixture pieces for the multi-process tests: a temporary directory
// holding an RBDATA set, and stations (worker processes) working on it.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peer.h"

namespace rbtest {

inline constexpr int kNetStation = 2;
inline constexpr int kNetOff = 3;

// The worker program, started as station `station` of network kind `kind`.
// *startReply receives NetStart's reply when given.
std::unique_ptr<Peer> StartStation(int station, int kind = kNetStation,
                                   const std::map<std::string, std::string>& env = {},
                                   std::string* startReply = nullptr);

// Splits a reply line into words.
std::vector<std::string> Words(const std::string& reply);
// The first word of a reply as a number (an engine error number); -1 for no reply.
int ErrorOf(const std::string& reply);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
void CopyDir(const std::string& from, const std::string& to);

// Names in worker commands: "_" for every blank.
std::string Underscored(std::string s);

// The base set of the crash sweeps, made in dir/RBDATA by a station: entries
// 0..count-1 (SweepPhone(i), SweepName(i), record i + 1) with both keys, then
// the entries `removed` taken out again, keys first.  False (with a test
// failure) when a step did not go through.
std::string SweepPhone(int i);
std::string SweepName(int i);
bool MakeSweepBase(const std::string& dir, int count, const std::vector<int>& removed);

}  // namespace rbtest
