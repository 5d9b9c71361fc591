// Scratch directories for tests: one made under the host's temporary
// directory and removed with everything in it at the end, and the small
// file helpers for setting up and checking the files in it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rbtest {

// A new empty directory "<tmp>/rb_<tag>_XXXXXX"; throws when none can be
// made.  The caller removes it with RemoveTree.
std::string MakeTempDir(const std::string& tag);
// Removes dir and everything in it; a missing dir is no error.
void RemoveTree(const std::string& dir);

// A directory made by MakeTempDir, removed when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole of a host file ("" when it cannot be read), a file written
// with exactly these bytes, and whether a path exists.
std::string ReadHostFile(const std::string& path);
std::vector<uint8_t> ReadHostBytes(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& bytes);
bool HostExists(const std::string& path);

}  // namespace rbtest
