// DOS file names on this host: drive mapping, separators, the
// case-insensitive match of existing names and the 8.3 cut.
//
// Resolution of one component c inside an existing directory, in order:
//   1. an entry named exactly c;
//   2. entries equal to c ignoring ASCII case: the first in byte order;
//   3. the same two steps for Cut83(c) when that differs from c;
//   4. none: for the last component the result is Cut83(c) as given (a new
//      file), for a directory component the path is not found (error 3).
// Step 1 and 2 before the cut let plain host paths with long names work; a
// DOS program never sees the difference, because the names it creates are
// cut (step 4) and found again by step 3.
//
// A directory that cannot be read because the process (or the host) has no
// descriptor left is not taken for a name that is missing: the resolution
// fails with error 4, too many open files, as the open would have.
//
// "." and ".." are kept as they are.  Under a drive ("C:..."), ".." may not
// climb above the drive's root (DOS gives error 3 there too); a plain host
// path is not limited.  The name is only ever passed to system calls as data.
#include "platform/dos_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/ascii.h"

namespace plat {
namespace {

constexpr size_t kBaseLen = 8;
constexpr size_t kExtLen = 3;

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

struct Entry {
  std::string name;  // as the host has it
  bool isDir;
};

// Stats dir/name once: nullopt when there is no such entry.
std::optional<Entry> StatEntry(const std::string& dir, std::string_view name) {
  struct stat st;
  if (::stat(Join(dir, name).c_str(), &st) != 0) return std::nullopt;
  return Entry{std::string(name), S_ISDIR(st.st_mode)};
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entries of dir equal to want ignoring case, in byte order.  *err becomes
// kDosTooManyOpenFiles when the directory cannot be read for want of a
// descriptor.
std::vector<std::string> CaseMatches(const std::string& dir, std::string_view want,
                                     DosErr* err) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    if (errno == EMFILE || errno == ENFILE) *err = kDosTooManyOpenFiles;
    return found;
  }
  while (const dirent* e = ::readdir(d)) {
    if (SameIgnoringCase(e->d_name, want)) found.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<Entry> FindEntry(const std::string& dir, std::string_view name, DosErr* err) {
  if (auto e = StatEntry(dir, name)) return e;
  std::vector<std::string> m = CaseMatches(dir, name, err);
  if (!m.empty()) return StatEntry(dir, m.front());
  return std::nullopt;
}

std::optional<Entry> Resolve(const std::string& dir, std::string_view c, DosErr* err) {
  if (auto e = FindEntry(dir, c, err)) return e;
  std::string cut = Cut83(c);
  if (cut != c && *err == kDosOk) return FindEntry(dir, cut, err);
  return std::nullopt;
}

}  // namespace

std::string Cut83(std::string_view c) {
  if (c == "." || c == "..") return std::string(c);
  size_t dot = c.find('.');
  std::string base(c.substr(0, std::min(dot, kBaseLen)));
  if (dot == std::string_view::npos) return base;
  std::string_view ext = c.substr(dot + 1);
  ext = ext.substr(0, std::min(ext.find('.'), kExtLen));
  if (ext.empty()) return base;
  return base + "." + std::string(ext);
}

DosErr HostPath(std::string_view name, std::string* hostPath) {
  if (name.empty()) return kDosFileNotFound;
  if (name.find('\0') != std::string_view::npos) return kDosPathNotFound;

  std::string path;  // the host path built so far; "" = current directory
  bool underDrive = false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    std::string var = std::string("RB_DRIVE_") + AsciiUpper(name[0]);
    const char* root = std::getenv(var.c_str());
    if (root == nullptr || *root == '\0') return kDosPathNotFound;
    if (name.size() > kDosMaxName) return kDosPathNotFound;
    path = root;
    underDrive = true;
    name.remove_prefix(2);
  } else if (!name.empty() && IsSep(name[0])) {
    path = "/";
  }

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSep(name[i])) ++i;
    size_t j = i;
    while (j < name.size() && !IsSep(name[j])) ++j;
    if (j > i) parts.push_back(name.substr(i, j - i));
    i = j;
  }

  int depth = 0;  // below the drive's root
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string_view c = parts[k];
    bool last = k + 1 == parts.size();
    if (c == "." || c == "..") {
      if (c == "..") {
        if (underDrive && depth == 0) return kDosPathNotFound;
        --depth;
      }
      path = Join(path, c);
      continue;
    }
    DosErr unreadable = kDosOk;
    std::optional<Entry> e = Resolve(path, c, &unreadable);
    if (!e && unreadable != kDosOk) return unreadable;
    if (!e) {
      if (!last) return kDosPathNotFound;
      if (!path.empty() && !IsDir(path)) return kDosPathNotFound;
      path = Join(path, Cut83(c));
      break;
    }
    path = Join(path, e->name);
    ++depth;
    if (!last && !e->isDir) return kDosPathNotFound;
  }
  if (path.empty()) path = ".";
  *hostPath = std::move(path);
  return kDosOk;
}

}  // namespace plat
