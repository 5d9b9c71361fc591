/*
 * Drives worker processes through one-line text commands and helps tests look at the files they
 * leave. A command goes out with Send, and the first word of its reply is the error number, 0 for
 * success. MakeSweepBase builds on the rest: it starts a station, then creates, locks, fills,
 * thins out, unlocks and closes a set, stopping at the first step that fails.
 */
#include "station.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace rbtest {

std::unique_ptr<Peer> StartStation(int station, int kind,
                                   const std::map<std::string, std::string>& env,
                                   std::string* startReply) {
  auto p = std::make_unique<Peer>(BuiltProgram("tests/isam_shared/shared_worker"),
                                  std::vector<std::string>{}, env);
  const std::string r = p->Send("start " + std::to_string(kind) + " " + std::to_string(station));
  if (startReply != nullptr) *startReply = r;
  return p;
}

std::vector<std::string> Words(const std::string& reply) {
  std::istringstream in(reply);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

int ErrorOf(const std::string& reply) {
  const auto w = Words(reply);
  // A first word that is not a number makes stoi throw.
  return w.empty() ? -1 : std::stoi(w[0]);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) { return ReadHostBytes(path); }

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void CopyDir(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

std::string Underscored(std::string s) {
  for (char& c : s) {
    if (c == ' ') c = '_';
  }
  return s;
}

// Starting at 1000 keeps the last group four digits wide up to i = 8999, so phones sort in the
// order of i.
std::string SweepPhone(int i) { return "620-555-" + std::to_string(1000 + i); }
std::string SweepName(int i) { return "BASE CALLER " + std::to_string(i); }

bool MakeSweepBase(const std::string& dir, int count, const std::vector<int>& removed) {
  auto a = StartStation(1);
  const auto step = [&a](const std::string& cmd) {
    const std::string reply = a->Send(cmd);
    EXPECT_EQ(ErrorOf(reply), 0) << cmd << ": " << reply;
    return ErrorOf(reply) == 0;
  };
  // For i = 0, "inskey" sends "inskey 1 1 620-555-1000 BASE_CALLER_0", then the same for key 2.
  const auto keys = [&step](const char* verb, int i) {
    const std::string tail = " " + std::to_string(i + 1) + " " + SweepPhone(i) + " " +
                             Underscored(SweepName(i));
    return step(std::string(verb) + " 1" + tail) && step(std::string(verb) + " 2" + tail);
  };
  bool ok = step("create " + dir + "/RBDATA") && step("lock");
  for (int i = 0; ok && i < count; ++i) {
    // Records must be numbered without gaps from 1, because the removals below work out the record
    // number from i alone.
    const std::string reply = a->Send("insrec " + SweepPhone(i) + " " + Underscored(SweepName(i)));
    EXPECT_EQ(reply, "0 " + std::to_string(i + 1));
    ok = reply == "0 " + std::to_string(i + 1) && keys("inskey", i);
  }
  // After a failure the loop still runs out, but sends nothing more.
  for (int i : removed) ok = ok && keys("rmkey", i) && step("rmrec " + std::to_string(i + 1));
  ok = ok && step("unlock") && step("close");
  return ok && a->Finish() == 0;
}

}  // namespace rbtest
