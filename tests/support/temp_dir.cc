/*
 * Makes and removes scratch directories, with TempDir tying one to an object's lifetime, and reads
 * and writes whole files in binary mode so their bytes pass unchanged.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace rbtest {

std::string MakeTempDir(const std::string& tag) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / ("rb_" + tag + "_XXXXXX")).string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real name.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
  return tmpl;
}

void RemoveTree(const std::string& dir) {
  // With an error code remove_all reports failure without throwing, which matters because the
  // TempDir destructor calls this.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TempDir::TempDir(const std::string& tag) : path_(MakeTempDir(tag)) {}

TempDir::~TempDir() { RemoveTree(path_); }

std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<uint8_t> ReadHostBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

bool HostExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace rbtest
