// The engine's file access: every DOS call of the engine goes through here,
// so that each one is followed by the check of the critical-error flags and
// its DOS error is mapped to an engine error by one table:
//
//   function          DOS error            EngineError
//   create (3Ch)      3 path not found     9900
//   create            4 too many files     9901
//   open (3Dh)        2, 3 not found       9903
//   open              4                    9901
//   open              12 invalid access    9908
//   close, read, write, seek, commit: 6    9904
//   delete (41h)      2, 3                 9903
//   rename (56h)      any                  10140
//   anything else                          10140
//   critical error taken over, or 152      10110
//   network critical error taken over      10140 (renumbered by the caller)
//   short read / short write               10070 / 10075
//
// Each function returns true on success; on failure it has called Fail().
// Transfers are split into DOS calls of at most 65520 bytes.
#pragma once
#include <cstdint>
#include <string_view>

#include "isam/fileset.h"

namespace isam {

inline constexpr uint32_t kMaxTransfer = 65520;

// The flags the critical-error handlers set when they take an error over.
struct DosFlags {
  bool critical = false;     // the engine's handler (EngineStart)
  bool netCritical = false;  // the network handler (multi-user layer)
};
DosFlags& Flags();
void ClearDosFlags();
// Installs the engine's handler in front of the current one (EngineStart).
void InstallCriticalHandler();
void RestoreCriticalHandler();

bool IoCreate(FileSlot& f);
// Creates f only when no file has its name; *existed: one had (f stays
// closed, true returned).
bool IoCreateNew(FileSlot& f, bool* existed);
bool IoOpen(FileSlot& f, uint8_t mode);
bool IoClose(FileSlot& f);               // handle becomes kNoHandle in every case
bool IoDelete(std::string_view name);
bool IoRename(std::string_view from, std::string_view to);  // fails when `to` exists
// Renames only when no file has the name `to`, as the file server sees it;
// *existed: one had (nothing renamed, true returned).
bool IoRenameNew(std::string_view from, std::string_view to, bool* existed);
// Renames over an existing `to` in one step (plat::DosReplace).
bool IoReplace(std::string_view from, std::string_view to);
// The next lookup of `name` on a remote drive asks the server
// (plat::DosRevalidateEntry); nothing for a local one.
bool IoRevalidateEntry(std::string_view name);
bool IoReadAt(FileSlot& f, int64_t offset, void* buf, uint32_t count);
// One positional read of count bytes at offset, as far as the file goes:
// *got may be short of count (the end of the file) without an error.
bool IoReadUpTo(FileSlot& f, int64_t offset, void* buf, uint16_t count, uint16_t* got);
bool IoWriteAt(FileSlot& f, int64_t offset, const void* buf, uint32_t count);
bool IoZeroFill(FileSlot& f, int64_t offset, uint32_t count);
bool IoFileSize(FileSlot& f, uint32_t* size);
bool IoGetAttr(std::string_view name);   // the file can still be reached
// Commits the file: duplicate its handle and close the duplicate; when the
// duplication fails, close and reopen it in its mode (networkShared: 10150).
bool IoCommit(FileSlot& f, bool networkShared);

// Keeping a remote file (FileSlot::remote) in step with its server; both
// do nothing for any other file.  IoOpen asks whether the file is on a
// remote drive and, when it is, revalidates it at once; FileSlot::remote is
// set for such a file opened in a sharing mode.
//   IoRevalidate   drops this machine's cached pages and attributes of the
//                  file: what is read next is the server's (a read error
//                  when the server cannot be reached)
//   IoPushWrites   commits what was written since the last push, so that
//                  the server holds it (10150 when it cannot)
bool IoRevalidate(FileSlot& f);
bool IoPushWrites(FileSlot& f);

}  // namespace isam
