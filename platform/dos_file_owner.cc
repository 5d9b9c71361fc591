/*
 * Ties a DOS handle to one owner and, on request, to an exit-chain entry; closing, releasing or
 * reopening drops that entry first, and a move carries both to the new owner.
 */
#include "platform/dos_file_owner.h"

#include <utility>

#include "platform/process.h"

namespace plat {

DosFile::~DosFile() { (void)Close(); }

DosFile::DosFile(DosFile&& o) noexcept
    : h_(std::exchange(o.h_, kNoHandle)), exitProc_(std::exchange(o.exitProc_, -1)) {}

DosFile& DosFile::operator=(DosFile&& o) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &o) {
    (void)Close();
    h_ = std::exchange(o.h_, kNoHandle);
    exitProc_ = std::exchange(o.exitProc_, -1);
  }
  return *this;
}

DosErr DosFile::Open(std::string_view name, uint8_t mode) {
  (void)Close();
  return Kept(DosOpen(name, mode, &h_));
}

DosErr DosFile::Create(std::string_view name, uint8_t attr) {
  (void)Close();
  return Kept(DosCreate(name, attr, &h_));
}

DosErr DosFile::CreateNew(std::string_view name, uint8_t attr) {
  (void)Close();
  return Kept(DosCreateNew(name, attr, &h_));
}

DosErr DosFile::Kept(DosErr opened) {
  if (opened != kDosOk) h_ = kNoHandle;  // whatever the failed call left there
  return opened;
}

DosErr DosFile::Close() {
  // The entry goes first: it holds the bare handle number, which a later open may be given again.
  DropExitProc();
  if (h_ == kNoHandle) return kDosOk;
  return DosClose(std::exchange(h_, kNoHandle));
}

DosHandle DosFile::Release() {
  DropExitProc();
  return std::exchange(h_, kNoHandle);
}

void DosFile::CloseAtExit() {
  if (h_ == kNoHandle || exitProc_ != -1) return;
  // Captured by value, not through the object, so the entry stays right after a move.
  const DosHandle h = h_;
  exitProc_ = AddExitProc([h] { (void)DosClose(h); });
}

void DosFile::DropExitProc() {
  if (exitProc_ == -1) return;
  RemoveExitProc(std::exchange(exitProc_, -1));
}

}  // namespace plat
