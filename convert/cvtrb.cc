#include "convert/cvtrb.h"

#include <algorithm>
#include <cstring>

#include "common/progress_line.h"
#include "common/rbdata.h"
#include "isam/engine.h"
#include "isam/error_text.h"
#include "isam/inspect.h"
#include "isam/shared/net.h"
#include "isam/rebuild.h"
#include "platform/ascii.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/le_bytes.h"

namespace cvtrb {
namespace {

constexpr std::size_t kHeaderRecordLength = 12;  // offset in the data header
constexpr std::size_t kHeaderBytes = 16;

constexpr std::size_t kStatusBytes = 4;
constexpr std::size_t kKeyLinePad = 25;  // blanks after an index line

// The callbacks run once per record and key: they work on the record bytes
// in place and build their screen line in one reused buffer.
std::string& LineBuffer() {
  static std::string line;
  return line;
}

void UpperInPlace(std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    s[i] = plat::AsciiUpper(s[i]);
  }
}

bool AllZero(const uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// The used part of a string[max] field (its length byte clamped to max).
std::string_view Str(const uint8_t* field, std::size_t max) {
  return {reinterpret_cast<const char*>(field + 1), std::min<std::size_t>(field[0], max)};
}

// A string[max] field copied with its length clamped; the bytes after the
// text stay as the caller zeroed them.
void CopyStr(uint8_t* to, const uint8_t* from, std::size_t max) {
  const std::string_view s = Str(from, max);
  to[0] = static_cast<uint8_t>(s.size());
  std::memcpy(to + 1, s.data(), s.size());
}

// Record length from a data file's header, or -1 when it cannot be read.
int32_t HeaderRecordLength(const char* file) {
  plat::DosFile f;
  if (f.Open(file, plat::kModeReadShared) != plat::kDosOk) return -1;
  uint8_t head[kHeaderBytes] = {};
  uint16_t got = 0;
  const bool read = plat::DosRead(f.get(), head, sizeof head, &got) == plat::kDosOk &&
                    got == sizeof head;
  f.Close();
  if (!read) return -1;
  return plat::le::GetI32(head + kHeaderRecordLength);
}

// A current-layout set that opens, has its modified mark clear, passes the
// integrity check and holds every record's keys.
bool SetIsComplete() {
  isam::FileSet fs = nullptr;
  bool markSet = false;
  if (!isam::OpenFileSetReadOnly(fs, kSetName, &markSet).Ok()) return false;
  const bool complete = !markSet && rb::CheckFileSetAndKeys(fs).empty();
  (void)isam::CloseFileSet(fs);  // read-only: nothing to write back
  return complete;
}

void AddingLine(const uint8_t* newRecord, const LineOut& out) {
  std::string& line = LineBuffer();
  line.assign("Adding ");
  line.append(Str(newRecord + rb::kRecName, rb::kMaxRbName));
  line.append(" to Data File          ");
  out(line);
}

}  // namespace

bool OldToNew(const uint8_t* oldRecord, uint8_t* newRecord, const LineOut& out) {
  if (!AllZero(oldRecord + rb::kOldStatus, kStatusBytes)) return false;
  std::memset(newRecord, 0, rb::kRbdataRecLen);
  CopyStr(newRecord + rb::kRecPhone, oldRecord + rb::kOldPhone, rb::kMaxPhone);
  CopyStr(newRecord + rb::kRecName, oldRecord + rb::kOldName, rb::kMaxRbName);
  std::memcpy(newRecord + rb::kRecCount, oldRecord + rb::kOldCount, 2);
  std::memcpy(newRecord + rb::kRecDate, oldRecord + rb::kOldDate, 2);
  AddingLine(newRecord, out);
  return true;
}

bool KeepRecord(const uint8_t* oldRecord, uint8_t* newRecord, const LineOut& out) {
  if (!AllZero(oldRecord + rb::kRecStatus, kStatusBytes)) return false;
  std::memcpy(newRecord, oldRecord, rb::kRbdataRecLen);
  AddingLine(newRecord, out);
  return true;
}

std::string EntryKey(const uint8_t* record, int k, const LineOut& out) {
  std::string& line = LineBuffer();
  line.assign("Adding ");
  if (k == rb::kPhoneKey) {
    const std::size_t from = line.size();
    line.append(Str(record + rb::kRecPhone, rb::kMaxPhone));
    UpperInPlace(line, from);
  } else {
    line.append(Str(record + rb::kRecName, rb::kMaxRbName));
  }
  line.append(" to index # ");
  line.append(std::to_string(k));
  line.append(kKeyLinePad, ' ');
  out(line);
  return rb::RbdataKey(record, k);
}

Job ChooseJob() {
  if (plat::DosExists(kSavFile))
    return HeaderRecordLength(kSavFile) == rb::kRbdataRecLen ? Job::kFinish : Job::kConvert;
  if (!plat::DosExists(kDataFile) || HeaderRecordLength(kDataFile) != rb::kRbdataRecLen)
    return Job::kConvert;
  return SetIsComplete() ? Job::kLeaveAlone : Job::kFinish;
}

namespace {

isam::Status Rebuild(Job job, const LineOut& out) {
  const bool finish = job == Job::kFinish;
  const auto copy = [&out, finish](const uint8_t* oldRec, uint8_t* newRec) {
    return finish ? KeepRecord(oldRec, newRec, out) : OldToNew(oldRec, newRec, out);
  };
  return isam::RebuildFileSet(
      kSetName, rb::kRbdataRecLen, rb::kRbdataKeyCount, rb::RbdataKeySpecs(),
      finish ? rb::kRbdataRecLen : rb::kRbdataOldRecLen,
      [&out](const uint8_t* rec, int k) { return EntryKey(rec, k, out); }, copy,
      finish ? isam::ReportMode::kAppend : isam::ReportMode::kReplace);
}

}  // namespace

std::string FailureLine(uint16_t error) {
  std::string line = kFailed + std::to_string(error);
  const std::string meaning = error == isam::kErrNoSavFile
                                  ? std::string("no RBDATA.DAT or RBDATA.SAV in this directory")
                                  : isam::ErrorMeaning(error);
  if (!meaning.empty()) line += " (" + meaning + ")";
  return line;
}

int RunCvtrb(const LineOut& out) {
  out(rb::ProgressLine("Allocating Memory"));
  if (!isam::ReservePageCache(kCacheReserve).Ok()) {
    out("Not Enough Memory");
    return kExitFailed;
  }
  isam::SetStationNumber(kStation);
  (void)isam::NetStart(false);  // no network: nothing can fail
  out(kTitle);
  const Job job = ChooseJob();
  int code = kExitDone;
  if (job == Job::kLeaveAlone) {
    out(kAlreadyConverted);
  } else {
    if (job == Job::kFinish) out(kFinishing);
    if (const isam::Status rebuilt = Rebuild(job, out); !rebuilt.Ok()) {
      out(FailureLine(rebuilt.Error()));
      code = kExitFailed;
    }
  }
  isam::ReleasePageCache();
  isam::NetStop();
  return code;
}

}  // namespace cvtrb
