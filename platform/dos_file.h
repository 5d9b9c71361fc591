// DOS file services (INT 21h) on the host.  Handles, open and sharing modes,
// byte-range locks (function 5Ch) and error numbers behave as DOS 3.x has
// them; names are DOS names mapped to the host by dos_name.h.
//
// Every call returns a DosErr: 0 on success, else the DOS error number.
// Result pointers must not be null.  See docs/platform-files.md for what each
// call does on this host (names, sharing modes, locks, attributes).
// A failure the host reports as a device or medium fault (EIO, ENXIO,
// ENOSPC on write is NOT one: that is a short write) is first offered to the
// installed critical-error handler (critical_error.h), exactly as DOS raises
// INT 24h, and the call then fails with the error the handler's answer gives.
//
// Locks: exclusive, never blocking, owned by the handle (an open file
// description), released when the handle is closed.  Two handles of one
// process conflict as two programs on two nodes do.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace plat {

using DosHandle = uint16_t;
inline constexpr DosHandle kNoHandle = 0xFFFF;

// Open mode byte of function 3Dh: bits 0-2 access, bits 4-6 sharing.
inline constexpr uint8_t kAccessRead = 0x00;
inline constexpr uint8_t kAccessWrite = 0x01;
inline constexpr uint8_t kAccessReadWrite = 0x02;
inline constexpr uint8_t kShareCompat = 0x00;
inline constexpr uint8_t kShareDenyAll = 0x10;
inline constexpr uint8_t kShareDenyWrite = 0x20;
inline constexpr uint8_t kShareDenyRead = 0x30;
inline constexpr uint8_t kShareDenyNone = 0x40;
inline constexpr uint8_t kModeCompatRW = 0x02;    // read/write, compatibility
inline constexpr uint8_t kModeReadShared = 0x40;  // read, deny none
inline constexpr uint8_t kModeRWShared = 0x42;    // read/write, deny none

// File attributes.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrShareable = 0x80;  // NetWare; accepted, kept

// Seek origins of function 42h.
inline constexpr uint8_t kSeekSet = 0;
inline constexpr uint8_t kSeekCur = 1;
inline constexpr uint8_t kSeekEnd = 2;

// Only a regular file is a file here: a directory, FIFO, device or socket
// under the name is refused by DosOpen and DosCreate with kDosAccessDenied
// (as DOS refuses a directory), at once: a FIFO's other end is never waited
// for and a device's endless data never read.
// 3Ch, truncates; a name that shares its file with another name (a hard
// link, as a rename stopped halfway leaves it) gets a new file instead, the
// other name's file left whole.
DosErr DosCreate(std::string_view name, uint8_t attr, DosHandle* h);
// 5Bh: as DosCreate, but only a file that does not exist yet; one that
// does (whoever made it a moment ago) gives kDosFileExists, untouched.
DosErr DosCreateNew(std::string_view name, uint8_t attr, DosHandle* h);
DosErr DosOpen(std::string_view name, uint8_t mode, DosHandle* h);    // 3Dh
DosErr DosClose(DosHandle h);                                          // 3Eh
DosErr DosRead(DosHandle h, void* buf, uint16_t count, uint16_t* got); // 3Fh
DosErr DosWrite(DosHandle h, const void* buf, uint16_t count, uint16_t* put);  // 40h
DosErr DosSeek(DosHandle h, int32_t offset, uint8_t origin, uint32_t* pos);    // 42h
DosErr DosDelete(std::string_view name);                               // 41h
// 56h: never over an existing `to` (access denied), also on a network
// drive whose client remembers `to` missing, by the host's rename without
// replace or, where the file system has none (NFS), a link and an unlink;
// a plain rename only where hard links are not supported either (FAT, SMB
// without the unix extensions), so there the check of `to` beforehand is
// all there is (dos_dir.cc).
DosErr DosRename(std::string_view from, std::string_view to);
// Not a DOS call: DosRename, but an existing `to` gives kDosFileExists
// (DOS says access denied, which also stands for a directory it may not
// write in).
DosErr DosRenameNew(std::string_view from, std::string_view to);
// Not a DOS call: renames `from` over an existing `to` in one step (the
// host's atomic rename), so `to` exists, old or new, at every moment.  Both
// names must be on the same drive.  The new file takes the old one's owner
// (where the host allows) and permission bits.
DosErr DosReplace(std::string_view from, std::string_view to);
DosErr DosGetAttr(std::string_view name, uint8_t* attr);               // 43h/00
DosErr DosSetAttr(std::string_view name, uint8_t attr);                // 43h/01
DosErr DosDup(DosHandle h, DosHandle* dup);                            // 45h
DosErr DosCommit(DosHandle h);  // the duplicate-and-close idiom: a real flush to disk
DosErr DosLock(DosHandle h, uint32_t offset, uint32_t length);         // 5Ch/00
DosErr DosUnlock(DosHandle h, uint32_t offset, uint32_t length);       // 5Ch/01
DosErr DosFileSize(DosHandle h, uint32_t* size);  // seek-to-end idiom, position kept
// Seek (42h, from the start) and read (3Fh) in one host call, for the
// keyed-record engine's random reads.  Reads like DosRead from `offset`;
// the handle's position afterwards is unspecified (seek before the next
// DosRead/DosWrite).  Errors and critical-error handling as DosRead.
DosErr DosReadAt(DosHandle h, uint32_t offset, void* buf, uint16_t count, uint16_t* got);
// Seek (42h, from the start) and write (40h) in one host call, for the
// keyed-record engine's random page writes.  Writes like DosWrite at
// `offset` (a full disk gives a short *put); count 0 writes nothing (unlike
// DosWrite, it does not cut the file).  The handle's position afterwards is
// unspecified.  Errors, fault injection and critical-error handling as
// DosWrite.
DosErr DosWriteAt(DosHandle h, uint32_t offset, const void* buf, uint16_t count, uint16_t* put);
// Seek (42h, from the start) and a write of no bytes (40h), which sets the
// file's end at `length`, in one host call, for the multi-user layer's cut
// of its dialog file.  The handle's position afterwards is unspecified.
// Errors, fault injection and critical-error handling as DosWrite.
DosErr DosTruncateAt(DosHandle h, uint32_t length);

// IOCTL 440Ah as far as the engine uses it: is the handle's file on a drive
// that other machines share?  *remote is true when this machine's view of
// the file may lag behind the file server's: the file system keeps a cache
// of its own on each machine that mounts it (NFS, SMB, a user-space file
// system, any this host does not know to keep one cache for all).  A local
// disk or RAM disk, where every program sees the same pages, is not remote.
DosErr DosIsRemote(DosHandle h, bool* remote);
// Not a DOS call: drops what this machine caches of the file, its pages and
// its attributes (size, times), so that the next read and the next size
// asked for come from the file server, and switches read-ahead off for the
// handle (reads fetch only what they ask for).  On a local file it costs a
// system call and changes nothing that anyone could see.  A server that
// cannot be reached fails the call as a read would (critical-error handler
// first).
DosErr DosRevalidate(DosHandle h);
// Not a DOS call: makes this machine's next lookup of `name` (which need
// not exist) the file server's answer, on a drive other machines share.
// A network client remembers for a while which names it found missing and
// which it found (NFS: up to a minute), and drops that memory of a
// directory once it sees the directory changed; this asks the server for
// the attributes of the directory that holds `name`.  Nothing is done for
// a local file system.  A server that cannot be reached fails the call
// (critical-error handler first).
DosErr DosRevalidateEntry(std::string_view name);

// Not a DOS call: are the two names (files or directories) on one mount of
// this machine, so that what this machine caches of the one it caches of
// the other?  Two mounts of one share made as separate clients (NFS with
// nosharecache) answer false.
DosErr DosSameMount(std::string_view a, std::string_view b, bool* same);

// Find-first (4Eh) as far as the programs use it: does a file (or, with
// kAttrDirectory in attr, a directory) of this name exist?
struct DosFindResult {
  uint8_t attr = 0;
  uint32_t size = 0;
  std::string name;  // the host's name of the entry, as found
};
DosErr DosFindFirst(std::string_view name, uint8_t attr, DosFindResult* out);
bool DosExists(std::string_view name);  // find-first with normal attributes

// Why a call on `name` failed, for the sysop: "reading C:\X" and, when the
// name is not a regular file, ": not a regular file (a FIFO)" (the kind
// named); DosNotAFileReason gives that reason alone, "" for a regular file
// or no file.
std::string DosNotAFileReason(std::string_view name);
std::string DosFailureText(std::string_view verb, std::string_view name, DosErr e);

// Convenience for plain text files (drop files, logs): whole-file read and an
// append-or-create of bytes.  Both go through the calls above.
// DosReadWholeFile opens with kModeReadShared; DosAppendFile opens an existing
// file with kModeCompatRW (else creates it), writes at its end, closes it, and
// reports a short write (full disk) as kRtDiskWrite.
DosErr DosReadWholeFile(std::string_view name, std::string* out);
DosErr DosAppendFile(std::string_view name, std::string_view bytes);

}  // namespace plat
