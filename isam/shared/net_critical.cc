#include "isam/shared/net_critical.h"

#include "isam/io.h"
#include "platform/critical_error.h"

namespace isam {
namespace {

bool installed = false;
plat::CriticalHandler previous = nullptr;

plat::CriticalAction NetHandler(const plat::CriticalError& err) {
  const bool takeOver = err.code == plat::kCritDriveNotReady ||
                        err.errorClass == kCritClassTemporary;
  if (!takeOver) {
    return previous != nullptr ? previous(err) : plat::CriticalAction::Fail;
  }
  Flags().netCritical = true;
  return plat::CriticalAction::Fail;
}

}  // namespace

void InstallNetCriticalHandler() {
  if (installed) return;
  previous = plat::SetCriticalHandler(NetHandler);
  installed = true;
}

void RemoveNetCriticalHandler() {
  if (!installed) return;
  // Only unhook when the vector is still ours; otherwise someone chained
  // after us and keeps calling through `previous`.
  if (plat::GetCriticalHandler() == NetHandler) plat::SetCriticalHandler(previous);
  installed = false;
}

}  // namespace isam
