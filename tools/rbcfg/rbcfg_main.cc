// rbcfg: the sysop's way to make RBCFG.DAT on this host, from text in the
// RBCFG.XPT format, and to look at one as text.
//
//   rbcfg export [-o FILE] [RBCFG.DAT]
//       The current layout as text (RBEDIT keys with every field's real
//       value, then REQ_UP_LEVEL, SEND_ATZ, DAYS_TO_MEMO) on standard output
//       or into FILE, which is replaced in one step (xpt::ReplaceFile).
//   rbcfg import [--old] FILE.XPT [RBCFG.DAT]
//       Writes the configuration from the text: the current 2,862-byte
//       layout, or with --old the previous 2,595-byte one (what DUMPCFG
//       reads).  The whole text is checked before anything is written, and
//       the file is replaced in one step (xpt::ReplaceFile): a node starting
//       meanwhile reads the old record or the new one, and a failed write
//       leaves the old one.
//
// File names are DOS names or host paths (platform/dos_name.h); RBCFG.DAT
// defaults to the current directory.
//
// A record that rbdoor would refuse (common/config_check.h) is written with
// one warning on standard error per wrong field.
//
// Exit codes: 0 done; 2 bad command line or bad text (a message naming the
// line goes to standard error and no file is written; a text above 1 MB is
// refused whole); an I/O failure ends the program with "rbcfg: FILE: reason"
// on standard error and the I/O error number as exit code
// (101 when standard output does not take the export: a full disk, a pipe
// whose reader has gone).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cfgexport/xpt_file.h"
#include "cfgexport/xpt_format.h"
#include "common/config.h"
#include "common/config_check.h"
#include "common/config_convert.h"
#include "common/config_load.h"
#include "common/program_info.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/process.h"

namespace {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 2;
// An export is about 10 KB; a text far larger is not one, and is not read
// into memory whole.
inline constexpr uint32_t kMaxXptBytes = 1 << 20;

constexpr const char* kUsage =
    "usage: rbcfg export [-o FILE] [RBCFG.DAT]\n"
    "       rbcfg import [--old] FILE.XPT [RBCFG.DAT]\n";

[[noreturn]] void Usage() {
  std::fputs(kUsage, stderr);
  plat::ProgramExit(kExitBadInput);
}

std::string_view BytesOf(const auto& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

[[noreturn]] void Export(const std::vector<std::string>& args) {
  std::string out;
  std::string cfgName = rb::kCfgFileName;
  bool haveName = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else if (!haveName && !args[i].starts_with("-")) {
      cfgName = args[i];
      haveName = true;
    } else {
      Usage();
    }
  }
  rb::RBCFGREC cfg;
  if (plat::DosErr e = rb::ReadCfgFileAt(cfgName, &cfg)) plat::FileError(e, cfgName);
  const std::string text = xpt::ExportText(cfg, xpt::KeySet::kRbcfg);
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      plat::FileError(plat::kRtDiskWrite, "standard output");
    }
  } else if (plat::DosErr e = xpt::ReplaceFile(out, text)) {
    plat::FileError(e, out);
  }
  plat::ProgramExit(kExitOk);
}

// The size of the text file; an I/O error stop when it cannot be opened.
uint32_t TextSize(const std::string& name) {
  plat::DosFile f;
  plat::DosErr e = f.Open(name, plat::kModeReadShared);
  uint32_t size = 0;
  if (e == plat::kDosOk) {
    e = plat::DosFileSize(f.get(), &size);
    f.Close();
  }
  if (e != plat::kDosOk) plat::FileError(e, name);
  return size;
}

[[noreturn]] void Import(const std::vector<std::string>& args) {
  bool old = false;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--old") {
      old = true;
    } else if (args[i].starts_with("-") || names.size() == 2) {
      Usage();
    } else {
      names.push_back(args[i]);
    }
  }
  if (names.empty()) Usage();
  const std::string& textName = names[0];
  const std::string cfgName = names.size() > 1 ? names[1] : rb::kCfgFileName;

  const uint32_t size = TextSize(textName);
  if (size > kMaxXptBytes) {
    std::fprintf(stderr, "rbcfg: %s: too large for an export text (%u bytes, at most %u)\n",
                 textName.c_str(), size, kMaxXptBytes);
    std::fputs("rbcfg: nothing written\n", stderr);
    plat::ProgramExit(kExitBadInput);
  }
  std::string text;
  if (plat::DosErr e = plat::DosReadWholeFile(textName, &text)) {
    plat::FileError(e, textName);
  }
  rb::RBCFGREC cfg;
  xpt::ImportError err;
  if (!xpt::ImportText(text, &cfg, &err)) {
    std::fprintf(stderr, "rbcfg: %s:%d: %s\n", textName.c_str(), err.line, err.message.c_str());
    std::fputs("rbcfg: nothing written\n", stderr);
    plat::ProgramExit(kExitBadInput);
  }
  const plat::DosErr e = old ? xpt::ReplaceFile(cfgName, BytesOf(rb::ToOldLayout(cfg).encode()))
                             : xpt::ReplaceFile(cfgName, BytesOf(cfg.encode()));
  if (e) plat::FileError(e, cfgName);
  // The text may carry any byte the record can (a board type as a number,
  // say); what the door would refuse is said, the record is written all the
  // same, so that an export imports back to the record it came from.
  for (const rb::CfgProblem& p : rb::CheckCfgFields(cfg)) {
    std::fprintf(stderr, "rbcfg: %s: warning: %s (rbdoor refuses such a record)\n",
                 textName.c_str(), p.text.c_str());
  }
  plat::ProgramExit(kExitOk);
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "rbcfg", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  const std::vector<std::string>& args = plat::Args();
  if (args.empty()) Usage();
  if (args[0] == "export") Export(args);
  if (args[0] == "import") Import(args);
  Usage();
}
