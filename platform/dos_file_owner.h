// An owned DOS handle: closed when its owner goes, so that a path that ends
// early (an error return, a run-end that unwinds) cannot leave a file open
// or a lock held.  Close() closes it where the caller wants the close's
// error (a deferred write error shows there); the destructor closes what is
// still held and drops the error.  Move-only; an empty owner holds
// kNoHandle.
//
// The run-time stops (ProgramExit, RunTimeError) do not unwind, so a
// destructor never sees them.  A handle that must not stay open through the
// exit chain (one holding a lock another exit procedure may need) is given
// to the chain with CloseAtExit() for as long as it is held.
#pragma once
#include <string_view>

#include "platform/dos_file.h"

namespace plat {

class DosFile {
 public:
  DosFile() = default;
  explicit DosFile(DosHandle h) : h_(h) {}
  ~DosFile();
  DosFile(DosFile&& o) noexcept;
  DosFile& operator=(DosFile&& o) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // DosOpen / DosCreate / DosCreateNew into this owner (what it held is
  // closed first).  The DOS error; the owner holds the handle only on
  // success.
  DosErr Open(std::string_view name, uint8_t mode);
  DosErr Create(std::string_view name, uint8_t attr);
  DosErr CreateNew(std::string_view name, uint8_t attr);

  DosHandle get() const { return h_; }
  bool IsOpen() const { return h_ != kNoHandle; }

  // Closes the handle: 0, or DosClose's error.  0 when nothing is held.
  DosErr Close();
  // Gives the handle up unclosed; the caller closes it.
  DosHandle Release();

  // Until the handle is closed or released, the exit chain closes it if
  // the program ends first.
  void CloseAtExit();

 private:
  // After an open into h_: keeps the handle on success, else holds nothing.
  DosErr Kept(DosErr opened);
  void DropExitProc();

  DosHandle h_ = kNoHandle;
  int exitProc_ = -1;  // the exit-chain entry of CloseAtExit, or -1
};

}  // namespace plat
