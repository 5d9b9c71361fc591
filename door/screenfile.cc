/*
 * Builds a screen's file name, tests it through its DOS attributes and sends it to the caller,
 * keeping no state between calls.
 */
#include "door/screenfile.h"

#include "door/run.h"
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

std::string ScreenFileName(std::string_view scrPath, std::string_view name, std::string_view ext) {
  std::string full(scrPath);
  full.append(name);
  full.append(ext);
  // The cut takes the end of the name first: a 70-character SCRPATH with "CALLBACK.SCR" makes 82,
  // leaving ".S" as the extension.
  if (full.size() > kMaxScreenFileName) full.resize(kMaxScreenFileName);
  return full;
}

bool ScreenExists(const Run& run, std::string_view name) {
  return IsPlainFile(ScreenFileName(run.cfg.SCRPATH, name, kPlainExt)) ||
         IsPlainFile(ScreenFileName(run.cfg.SCRPATH, name, kColourExt));
}

void ShowScreen(Run& run, std::string_view name) {
  const std::string file =
      ScreenFileName(run.cfg.SCRPATH, name, run.caller.COLOR ? kColourExt : kPlainExt);
  // Tested again because ScreenExists is also true when only the other extension is there.
  if (IsPlainFile(file)) run.console.SendFile(file);
}

}  // namespace door
