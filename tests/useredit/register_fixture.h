// A node directory for RBUSER's tests: RBCFG.DAT naming the directory itself
// as DATPATH, and an RBDATA set holding the given entries.
#pragma once
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/rbdata.h"
#include "isam/engine.h"
#include "../isam_shared/peer.h"
#include "../rbdata_store.h"
#include "tests/support/engine_status.h"

namespace rbtest {

using Entry = std::pair<std::string, std::string>;  // number, name

inline void WriteRbcfg(const std::string& dir, rb::NETTYPE network) {
  rb::RBCFGREC cfg;
  cfg.DATPATH = dir + "/";
  cfg.NETWORK = network;
  const auto bytes = cfg.encode();
  std::ofstream(dir + "/RBCFG.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Creates RBDATA afresh in dir with the entries (single-user, closed again).
inline void WriteRegister(const std::string& dir, const std::vector<Entry>& entries) {
  (void)isam::EraseFileSet(dir + "/RBDATA");
  isam::FileSet fs = nullptr;
  ASSERT_TRUE(Ok(isam::CreateFileSet(fs, dir + "/RBDATA", rb::kRbdataRecLen, rb::kRbdataKeyCount,
                                     rb::RbdataKeySpecs())));
  for (const auto& [phone, name] : entries) rbtest::StoreRbdataNumber(fs, phone, name);
  (void)isam::CloseFileSet(fs);
}

// The entries of an open set in phone order.
inline std::vector<Entry> Entries(isam::FileSet fs) {
  std::vector<Entry> out;
  (void)isam::ResetCursor(fs, rb::kPhoneKey);
  for (;;) {
    isam::RecNo rec = 0;
    std::string key;
    if (!isam::StepNext(fs, rb::kPhoneKey, rec, key).Ok()) break;
    rb::RbdataBytes b{};
    (void)isam::ReadRecord(fs, rec, b.data());
    const rb::RBDATAREC r = rb::DecodeRbdata(b.data());
    out.emplace_back(r.PHONENUMBER, r.NAME);
  }
  return out;
}

}  // namespace rbtest
