// The sharing modes of function 3Dh between handles (platform-internal).
//
// Rules enforced (a refused open fails with error 32, sharing violation):
//  * Between any two handles of any processes, both opened in a sharing mode
//    (deny all / deny write / deny read / deny none): an open is refused when
//    an earlier handle denies the access it asks for, or when it denies an
//    access an earlier handle has.
//  * Between processes: a compatibility-mode open is refused while another
//    process has the file open in a sharing mode, and the reverse.
//  * Compatibility mode against compatibility mode is never refused, nor is
//    compatibility mode against a sharing mode inside one process.
//  * A compatibility-mode open for reading of a read-only file counts as
//    read / deny write (as DOS treats it).
//
// How: each process keeps, per open host file, one extra "marker"
// description that holds shared (read) OFD locks on a few bytes far beyond
// any DOS offset (kShareBase + n), one byte per thing its handles claim
// (read access, write access, deny read, deny write, compatibility, sharing
// mode).  An open first adds its claims to the process's markers, then asks
// the host (F_OFD_GETLK for an exclusive lock) whether another process holds
// a marker it conflicts with.  Two opens racing in two processes therefore
// both see each other and both fail rather than both succeed.  Inside a
// process the handle table is checked directly.
#pragma once
#include <string>

#include "platform/dos_handles.h"

namespace plat::detail {

// Registers f (fd, inode and claim filled in) or refuses it with 32.
DosErr ShareJoin(OpenFile& f);
// Takes f's claims back; called when f goes.
void ShareLeave(OpenFile& f);
// Is the file open through any handle of this or another process?  (DOS
// refuses to delete or rename a file that is open.)
bool ShareInUse(const InodeKey& inode, const std::string& hostPath);
// After fork(): drops the table without touching the parent's markers.
void ShareForgetAll();

}  // namespace plat::detail
