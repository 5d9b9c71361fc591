// The handle table of the file services (platform-internal).
//
// A DOS handle is an index into one process-wide table of kMaxHandles slots.
// Slots 0..4 stand for the standard devices of a DOS program and are never
// given out (file calls on them fail with error 6), so at most
// kMaxHandles - kFirstFileHandle files are open at once; one more gives
// error 4, as DOS does when its FILES= table is full.
//
// Each slot names an OpenFile: one open of a file, owning one host file
// descriptor (an open file description, which owns the byte-range locks).
// DosDup makes a second slot name the same OpenFile, as DOS makes a second
// handle name the same system file table entry: shared position, shared
// locks.  The OpenFile is closed when the last slot naming it is closed.
//
// Single-threaded, as every program of the system is.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace plat::detail {

inline constexpr int kMaxHandles = 255;
inline constexpr DosHandle kFirstFileHandle = 5;

// One host file, as the sharing rules see it.
struct InodeKey {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const InodeKey& o) const {
    return dev != o.dev ? dev < o.dev : ino < o.ino;
  }
  bool operator==(const InodeKey& o) const { return dev == o.dev && ino == o.ino; }
};

// What an open claims and refuses to others (from the open mode byte).
struct ShareClaim {
  bool read = false;        // has read access
  bool write = false;       // has write access
  bool denyRead = false;    // others may not read
  bool denyWrite = false;   // others may not write
  bool compat = false;      // compatibility mode (no sharing mode given)
};

// A region locked by function 5Ch; regions of one OpenFile never overlap.
struct LockRange {
  uint32_t offset;
  uint32_t length;
};

struct OpenFile {
  int fd = -1;
  bool hostWritable = false;  // fd is open O_RDWR (locks can be exclusive)
  bool canRead = false;       // DOS access of the handle
  bool canWrite = false;
  ShareClaim claim;
  InodeKey inode;
  std::string hostPath;
  bool dirUnsynced = false;   // made by DosCreate, directory entry not committed
  std::vector<LockRange> locks;
  ~OpenFile();                // closes fd and leaves the sharing table
};

// The OpenFile a handle names, or nullptr (not a file handle, not open).
OpenFile* FileOf(DosHandle h);
// Gives a free slot to f; kDosTooManyOpenFiles when the table is full.
DosErr AddHandle(std::shared_ptr<OpenFile> f, DosHandle* h);
std::shared_ptr<OpenFile> SharedFileOf(DosHandle h);
// Empties the slot; the OpenFile goes when no other slot names it.
void RemoveHandle(DosHandle h);

}  // namespace plat::detail
