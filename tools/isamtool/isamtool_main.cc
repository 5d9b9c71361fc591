// isamtool: inspects a keyed-record file set (RBDATA, the BBS's user and
// message databases, any set of this format) without ever writing to it.
//
//   isamtool check NAME      the integrity check: "ok" and exit 0 when sound,
//                            one line per problem and exit 1 when not; on a
//                            set of RBDATA's layout also every key against
//                            the records
//   isamtool keys NAME K     every entry of key K in key order:
//                            "<record number> <key bytes in lowercase hex>"
//   isamtool records [--hex] NAME
//                            every active record (status word 0); a set of
//                            RBDATA's layout as text, one line per number:
//                            "<record number>  <phone>  <name>  count <n>
//                            verified <yyyy-mm-dd or ->"; any other set, and
//                            every set with --hex:
//                            "<record number> <record bytes in lowercase hex>"
//   isamtool varrecords NAME every active record read as a variable-length
//                            record (its sections followed to the end):
//                            "<record number> <data bytes in lowercase hex>",
//                            then "  " and the data as text (bytes 32..126
//                            as they are, any other byte as ".")
//   isamtool info NAME       the data header and every key header
//
// NAME is a file-set name as the engine takes it: a path without extension,
// or "data path;index path".  The files are opened read-only; a journal left
// in the dialog file is not replayed.  Exit codes: 0 done (check: sound);
// 1 problems: the check found some, or the set exists but its headers are
// damaged so that it cannot be opened (each wrong value named in words: on
// standard output for check, else on standard error); 2 a wrong command
// line (the usage on standard error); 3 no such set, or one that cannot be
// opened for another reason ("isamtool: NAME: cannot open (engine error N):
// what N means").
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/shared/dialog.h"
#include "isam/error_text.h"
#include "isam/errors.h"
#include "isam/inspect.h"
#include "isam/names.h"
#include "isam/varrec.h"
#include "platform/clock.h"
#include "platform/clock_civil.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace {

constexpr int kExitSound = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoSet = 3;

std::string Hex(const void* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

constexpr const char* kUsage =
    "usage: isamtool check NAME | keys NAME K | records [--hex] NAME | varrecords NAME | info NAME\n"
    "  NAME: file-set path without extension, or DATAPATH;INDEXPATH\n"
    "  --hex: the records in hexadecimal (RBDATA's are shown as text without it)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// A set the open refused: damaged headers are named (the check's problems,
// exit 1); anything else is a set that is not there or cannot be reached.
int CannotOpen(const std::string& cmd, const std::string& name, isam::Status refused) {
  const std::vector<std::string> damage = isam::CheckHeaders(name);
  if (!damage.empty()) {
    for (const std::string& p : damage) {
      if (cmd == "check") {
        std::puts(p.c_str());
      } else {
        std::fprintf(stderr, "isamtool: %s: damaged: %s\n", name.c_str(), p.c_str());
      }
    }
    return kExitProblems;
  }
  const std::string meaning = isam::ErrorMeaning(refused.Error());
  std::fprintf(stderr, "isamtool: %s: cannot open (engine error %u)%s%s\n", name.c_str(),
               refused.Error(), meaning.empty() ? "" : ": ", meaning.c_str());
  return kExitNoSet;
}

// The headers of the open set, as the engine holds them.
isam::FileSetInfo Describe(isam::FileSet fs) {
  isam::FileSetInfo info;
  (void)isam::DescribeFileSet(fs, info);  // an open set: nothing can fail
  return info;
}

// The checker names a set modified mark itself.  A set of RBDATA's layout,
// and a BBS user file (by its name and shape), also has its keys checked
// against its records.
int Check(isam::FileSet fs, const std::string& name) {
  const std::vector<std::string> problems = rb::CheckFileSetAndKeys(fs, name);
  if (problems.empty()) {
    std::puts("ok");
    return kExitSound;
  }
  for (const std::string& p : problems) std::puts(p.c_str());
  return kExitProblems;
}

int Keys(isam::FileSet fs, const std::string& keyArg) {
  char* end = nullptr;
  const long k = std::strtol(keyArg.c_str(), &end, 10);
  const isam::FileSetInfo info = Describe(fs);
  if (end == keyArg.c_str() || *end != '\0' || k < 1 || k > info.keyCount) {
    std::fprintf(stderr, "isamtool: no key %s: the set has %d keys\n", keyArg.c_str(),
                 info.keyCount);
    return kExitUsage;
  }
  const int key = static_cast<int>(k);
  isam::RecNo rec = 0;
  std::string bytes;
  isam::Status step = isam::ResetCursor(fs, key);
  for (step = isam::StepNext(fs, key, rec, bytes); step.Ok();
       step = isam::StepNext(fs, key, rec, bytes))
    std::printf("%d %s\n", rec, Hex(bytes.data(), bytes.size()).c_str());
  if (step.Error() != isam::err::kEndOfKey) {
    std::printf("stopped: engine error %u\n", step.Error());
    return kExitProblems;
  }
  return kExitSound;
}

// The date an RBDATA record was verified: its 16 bits are the low bits of
// the day number from 1 January 1600, taken as the latest such day up to a
// year after today.  "-" for 0, a record that was never verified (one an
// editor added).
std::string VerifiedDate(uint16_t low) {
  if (low == 0) return "-";
  const plat::DateTime now = plat::Now();
  const int64_t base = plat::DayNumber(1600, 1, 1);
  const int64_t latest = plat::DayNumber(now.year, now.month, now.day) - base + 366;
  const int64_t day = latest - ((latest - low) & 0xFFFF);
  plat::DateTime d{};
  plat::SetDate(base + day, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d.year, d.month, d.day);
  return buf;
}

// One RBDATA record as a sysop reads it.
std::string RbdataLine(isam::RecNo r, const uint8_t* bytes) {
  const rb::RBDATAREC rec = rb::DecodeRbdata(bytes);
  char head[96];
  std::snprintf(head, sizeof head, "%d  %-12s  ", r, rec.PHONENUMBER.c_str());
  std::string line = head + rec.NAME;
  line.append(rec.NAME.size() < rb::kMaxRbName ? rb::kMaxRbName - rec.NAME.size() : 0, ' ');
  line += "  count " + std::to_string(rec.COUNT) + "  verified " + VerifiedDate(rec.DATEVERIFIED);
  return line;
}

// A listing that met a record it cannot read.
int Stopped(isam::RecNo r, isam::Status read) {
  std::printf("stopped at record %d: engine error %u\n", r, read.Error());
  return kExitProblems;
}

int Records(isam::FileSet fs, bool hex) {
  const isam::FileSetInfo info = Describe(fs);
  const bool text = !hex && rb::HasRbdataLayout(fs);
  std::vector<uint8_t> buf(static_cast<size_t>(info.recordLength));
  for (isam::RecNo r = 1; r <= info.allocated; ++r) {
    if (const isam::Status read = isam::ReadRecord(fs, r, buf.data()); !read.Ok())
      return Stopped(r, read);
    if (buf[0] != 0 || buf[1] != 0 || buf[2] != 0 || buf[3] != 0) continue;
    if (text) {
      std::printf("%s\n", RbdataLine(r, buf.data()).c_str());
    } else {
      std::printf("%d %s\n", r, Hex(buf.data(), buf.size()).c_str());
    }
  }
  return kExitSound;
}

std::string Printable(const std::vector<uint8_t>& data) {
  std::string out;
  for (uint8_t b : data) out.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
  return out;
}

// Continuation sections start with a non-zero byte, so only the first
// section of each record is taken.
int VarRecords(isam::FileSet fs) {
  const isam::FileSetInfo info = Describe(fs);
  std::vector<uint8_t> buf(static_cast<size_t>(info.recordLength));
  std::vector<uint8_t> data;
  for (isam::RecNo r = 1; r <= info.allocated; ++r) {
    if (const isam::Status read = isam::ReadRecord(fs, r, buf.data()); !read.Ok())
      return Stopped(r, read);
    if (buf[0] != 0 || buf[1] != 0 || buf[2] != 0 || buf[3] != 0) continue;
    if (const isam::Status read = isam::ReadVarRecord(fs, r, data); !read.Ok())
      return Stopped(r, read);
    std::printf("%d %s\n  %s\n", r, Hex(data.data(), data.size()).c_str(), Printable(data).c_str());
  }
  return kExitSound;
}

// The dialog file: absent, clean, or holding a journal that the next
// opener will replay (isamtool only looks).
void PrintDialog(const std::string& dialogName) {
  const isam::DialogInfo d = isam::InspectDialog(dialogName);
  if (!d.exists) {
    std::printf("dialog file    none\n");
  } else if (!d.readable) {
    std::printf("dialog file    %s, not readable\n", dialogName.c_str());
  } else if (d.journalPending) {
    std::printf("dialog file    %s, journal pending (%u bytes)\n", dialogName.c_str(),
                d.journalBytes);
  } else {
    std::printf("dialog file    %s, clean\n", dialogName.c_str());
  }
}

int Info(isam::FileSet fs, bool markSet) {
  const isam::FileSetInfo i = Describe(fs);
  std::printf("data file      %s\n", i.dataFile.c_str());
  std::printf("record length  %d\n", i.recordLength);
  std::printf("allocated      %d\n", i.allocated);
  std::printf("first free     %d\n", i.firstFree);
  std::printf("free count     %d\n", i.freeCount);
  std::printf("active         %d\n", i.allocated - i.freeCount);
  std::printf("key count      %d\n", i.keyCount);
  std::printf("modified mark  %s\n", markSet ? "set" : "clear");
  PrintDialog(isam::WithExtension(i.dataFile, isam::kDialogExt));
  if (i.keyCount > 0) {
    std::printf("index file     %s\n", i.indexFile.c_str());
    std::printf("row size       %d\n", i.rowSize);
    std::printf("rows           %d\n", i.rowCount);
  }
  for (size_t k = 0; k < i.keys.size(); ++k) {
    const isam::KeyInfo& key = i.keys[k];
    std::printf(
        "key %zu: length %d, %s, page size %d, row offset %d, root %d, allocated pages %d, "
        "first free page %d, free pages %d, entries %d\n",
        k + 1, key.keyLength, key.duplicates ? "duplicates" : "unique", key.pageSize,
        key.rowOffset, key.root, key.allocated, key.firstFree, key.freeCount, key.storedKeys);
  }
  return kExitSound;
}

}  // namespace

int main(int argc, char** argv) {
  if (rb::AnswerInfoRequest({argv, argv + argc}, "isamtool", kUsage)) return 0;
  plat::ProcessStart(argc, argv);
  std::vector<std::string> args = plat::Args();
  if (args.size() < 2) return Usage();
  const std::string cmd = args[0];
  const bool hex = cmd == "records" && args[1] == "--hex";
  if (hex) args.erase(args.begin() + 1);
  if (args.size() < 2) return Usage();
  const std::string& name = args[1];
  const bool wantsKey = cmd == "keys";
  if (!(cmd == "check" || cmd == "records" || cmd == "varrecords" || cmd == "info" || wantsKey))
    return Usage();
  if (args.size() != (wantsKey ? 3u : 2u)) return Usage();

  isam::EngineStart();
  // The whole memory budget (RB_MEMORY).
  if (const isam::Status cache = isam::ReservePageCache(0); !cache.Ok()) {
    std::fprintf(stderr, "isamtool: no page cache (engine error %u)\n", cache.Error());
    return kExitNoSet;
  }
  isam::FileSet fs = nullptr;
  bool markSet = false;
  if (const isam::Status opened = isam::OpenFileSetReadOnly(fs, name, &markSet); !opened.Ok())
    return CannotOpen(cmd, name, opened);
  int rc = kExitSound;
  if (cmd == "check") rc = Check(fs, name);
  else if (cmd == "keys") rc = Keys(fs, args[2]);
  else if (cmd == "records") rc = Records(fs, hex);
  else if (cmd == "varrecords") rc = VarRecords(fs);
  else rc = Info(fs, markSet);
  (void)isam::CloseFileSet(fs);  // read-only: nothing to write back
  std::fflush(stdout);
  return rc;
}
