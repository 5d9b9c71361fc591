#include "platform/dos_share.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <map>
#include <string>

namespace plat::detail {
namespace {

// Marker bytes: kShareBase + bit number.  Far above any DOS lock region
// (5Ch offsets and lengths are 32-bit, so those end below 2^33).
constexpr off_t kShareBase = off_t{1} << 40;
constexpr uint8_t kHasRead = 1u << 0;
constexpr uint8_t kHasWrite = 1u << 1;
constexpr uint8_t kDeniesRead = 1u << 2;
constexpr uint8_t kDeniesWrite = 1u << 3;
constexpr uint8_t kCompatMode = 1u << 4;
constexpr uint8_t kSharingMode = 1u << 5;
constexpr int kMarkerBits = 6;

struct InodeShare {
  int markerFd = -1;
  uint8_t held = 0;  // marker bytes locked through markerFd
  std::vector<const OpenFile*> files;
};

// Never destroyed: exit procedures may still close files while the program
// ends, and the host releases everything after that.
std::map<InodeKey, InodeShare>& Inodes() {
  static auto* m = new std::map<InodeKey, InodeShare>;
  return *m;
}

uint8_t ClaimBits(const ShareClaim& c) {
  uint8_t b = c.compat ? kCompatMode : kSharingMode;
  if (c.read) b |= kHasRead;
  if (c.write) b |= kHasWrite;
  if (c.denyRead) b |= kDeniesRead;
  if (c.denyWrite) b |= kDeniesWrite;
  return b;
}

// Marker bytes of another process that rule out claim c.
uint8_t ConflictBits(const ShareClaim& c) {
  if (c.compat) return kSharingMode;
  uint8_t b = kCompatMode;
  if (c.read) b |= kDeniesRead;
  if (c.write) b |= kDeniesWrite;
  if (c.denyRead) b |= kHasRead;
  if (c.denyWrite) b |= kHasWrite;
  return b;
}

bool ConflictsInProcess(const ShareClaim& a, const ShareClaim& b) {
  if (a.compat || b.compat) return false;
  return (a.read && b.denyRead) || (a.write && b.denyWrite) || (a.denyRead && b.read) ||
         (a.denyWrite && b.write);
}

int LockByte(int fd, int bit, short type, int cmd) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = kShareBase + bit;
  l.l_len = 1;
  return fcntl(fd, cmd, &l);
}

// Locks and unlocks marker bytes so that exactly `want` are held.
void SetMarkers(InodeShare& s, uint8_t want) {
  for (int bit = 0; bit < kMarkerBits; ++bit) {
    uint8_t m = static_cast<uint8_t>(1u << bit);
    if ((want & m) && !(s.held & m)) {
      if (LockByte(s.markerFd, bit, F_RDLCK, F_OFD_SETLK) == 0) s.held |= m;
    } else if (!(want & m) && (s.held & m)) {
      LockByte(s.markerFd, bit, F_UNLCK, F_OFD_SETLK);
      s.held &= static_cast<uint8_t>(~m);
    }
  }
}

// Does another process hold any of these marker bytes?
bool OthersHold(const InodeShare& s, uint8_t bits) {
  for (int bit = 0; bit < kMarkerBits; ++bit) {
    if (!(bits & (1u << bit))) continue;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kShareBase + bit;
    l.l_len = 1;
    if (fcntl(s.markerFd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK) return true;
  }
  return false;
}

uint8_t UnionOf(const InodeShare& s) {
  uint8_t b = 0;
  for (const OpenFile* f : s.files) b |= ClaimBits(f->claim);
  return b;
}

int OpenMarker(const OpenFile& f) {
  std::string self = "/proc/self/fd/" + std::to_string(f.fd);
  int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = ::open(f.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

DosErr ShareJoin(OpenFile& f) {
  auto& inodes = Inodes();
  auto it = inodes.find(f.inode);
  bool fresh = it == inodes.end();
  if (!fresh) {
    for (const OpenFile* o : it->second.files) {
      if (ConflictsInProcess(f.claim, o->claim)) return kDosSharingViolation;
    }
  } else {
    int mfd = OpenMarker(f);
    if (mfd < 0) {
      // No descriptor left for the marker: the open fails as it would for
      // its own handle.
      return errno == EMFILE || errno == ENFILE ? kDosTooManyOpenFiles : kDosSharingBufferExceeded;
    }
    it = inodes.emplace(f.inode, InodeShare{}).first;
    it->second.markerFd = mfd;
  }
  InodeShare& s = it->second;
  uint8_t before = s.held;
  SetMarkers(s, static_cast<uint8_t>(before | ClaimBits(f.claim)));
  if (OthersHold(s, ConflictBits(f.claim))) {
    SetMarkers(s, UnionOf(s));
    if (fresh) {
      ::close(s.markerFd);
      inodes.erase(it);
    }
    return kDosSharingViolation;
  }
  s.files.push_back(&f);
  return kDosOk;
}

void ShareLeave(OpenFile& f) {
  auto& inodes = Inodes();
  auto it = inodes.find(f.inode);
  if (it == inodes.end()) return;
  InodeShare& s = it->second;
  auto pos = std::find(s.files.begin(), s.files.end(), &f);
  if (pos == s.files.end()) return;
  s.files.erase(pos);
  if (s.files.empty()) {
    ::close(s.markerFd);  // drops its marker locks
    inodes.erase(it);
  } else {
    SetMarkers(s, UnionOf(s));
  }
}

bool ShareInUse(const InodeKey& inode, const std::string& hostPath) {
  if (Inodes().count(inode) != 0) return true;
  InodeShare probe;
  probe.markerFd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (probe.markerFd < 0) return false;
  bool held = OthersHold(probe, kCompatMode | kSharingMode);
  ::close(probe.markerFd);  // held no locks, so closing it drops nothing
  return held;
}

void ShareForgetAll() {
  for (auto& [key, s] : Inodes()) ::close(s.markerFd);
  Inodes().clear();
}

}  // namespace plat::detail
