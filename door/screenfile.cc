#include "door/screenfile.h"

#include "common/config.h"
#include "door/caller_info.h"
#include "door/console/console.h"
#include "platform/dos_file.h"

namespace door {
namespace {

constexpr std::string_view kColourExt = ".SCR";
constexpr std::string_view kPlainExt = ".BBS";

bool IsPlainFile(const std::string& name) {
  uint8_t attr = 0;
  if (plat::DosGetAttr(name, &attr) != plat::kDosOk) return false;
  return (attr & (plat::kAttrDirectory | plat::kAttrVolume)) == 0;
}

}  // namespace

std::string ScreenFileName(std::string_view name, std::string_view ext) {
  std::string full = rb::TheConfig().SCRPATH;
  full.append(name);
  full.append(ext);
  if (full.size() > kMaxScreenFileName) full.resize(kMaxScreenFileName);
  return full;
}

bool ScreenExists(std::string_view name) {
  return IsPlainFile(ScreenFileName(name, kPlainExt)) ||
         IsPlainFile(ScreenFileName(name, kColourExt));
}

void ShowScreen(std::string_view name) {
  const std::string file =
      ScreenFileName(name, TheCaller().COLOR ? kColourExt : kPlainExt);
  if (IsPlainFile(file)) SendFile(file);
}

}  // namespace door
