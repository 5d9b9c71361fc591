/*
 * Starts worker processes for the tests and takes their reply lines apart, with a few file helpers
 * beside. StartStation has already sent the start command when it returns, so the tests can go
 * straight on to opening a set.
 */
#include "station.h"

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
  // "0 17" gives 0. A reply whose first word is not a number, such as "unknown x", makes stoi
  // throw.
  return w.empty() ? -1 : std::stoi(w[0]);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) { return ReadHostBytes(path); }

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Takes plain files only, since copy_file throws on a subdirectory. Files of the same name are
// replaced, others already in the target stay.
void CopyDir(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace rbtest
