#include "platform/dos_handles.h"

#include <pthread.h>
#include <unistd.h>

#include <array>

#include "platform/dos_share.h"

namespace plat::detail {
namespace {

struct HandleTable {
  std::array<std::shared_ptr<OpenFile>, kMaxHandles> slots;
  HandleTable();
};

// Never destroyed (see dos_share.cc): files still open at the end are the
// host's to close.
HandleTable& Table() {
  static auto* t = new HandleTable;
  return *t;
}

// A child made by fork() starts with no open files of its own: it must not
// use (or, by closing, disturb) the descriptions of its parent, whose locks
// and sharing claims belong to the parent.  Only tests fork.
// Nothing here may unlock: an unlock through an inherited description would
// release the parent's lock.  Closing our copies leaves the parent's intact.
void ForgetAfterFork() {
  ShareForgetAll();
  for (auto& s : Table().slots) {
    if (s && s->fd >= 0) {
      ::close(s->fd);
      s->fd = -1;
    }
    s.reset();
  }
}

HandleTable::HandleTable() { pthread_atfork(nullptr, nullptr, ForgetAfterFork); }

}  // namespace

OpenFile::~OpenFile() {
  ShareLeave(*this);
  if (fd >= 0) ::close(fd);
}

OpenFile* FileOf(DosHandle h) {
  if (h < kFirstFileHandle || h >= kMaxHandles) return nullptr;
  return Table().slots[h].get();
}

std::shared_ptr<OpenFile> SharedFileOf(DosHandle h) {
  if (h < kFirstFileHandle || h >= kMaxHandles) return nullptr;
  return Table().slots[h];
}

DosErr AddHandle(std::shared_ptr<OpenFile> f, DosHandle* h) {
  auto& slots = Table().slots;
  for (int i = kFirstFileHandle; i < kMaxHandles; ++i) {
    if (!slots[i]) {
      slots[i] = std::move(f);
      *h = static_cast<DosHandle>(i);
      return kDosOk;
    }
  }
  return kDosTooManyOpenFiles;
}

void RemoveHandle(DosHandle h) {
  if (h >= kFirstFileHandle && h < kMaxHandles) Table().slots[h].reset();
}

}  // namespace plat::detail
