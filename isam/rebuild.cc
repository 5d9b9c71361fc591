#include "isam/rebuild.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "isam/fileset.h"
#include "isam/index_format.h"
#include "isam/io.h"
#include "isam/names.h"
#include "isam/page_cache.h"
#include "isam/shared/shared.h"
#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"
#include "platform/memory.h"

namespace isam {
namespace {

constexpr std::string_view kSavExt = "SAV";
constexpr std::string_view kMsgExt = "MSG";
constexpr const char* kCrLf = "\r\n";
constexpr uint16_t kCopyChunk = 32768;

struct RebuildNames {
  std::string data;   // P.DAT
  std::string index;  // Q.IX
  std::string sav;    // S.SAV
  std::string msg;    // S.MSG
  bool separateBase = false;  // S was given apart from P
};

RebuildNames NamesFor(std::string_view name) {
  std::string clean;
  for (char c : name) {
    if (c != ' ') clean.push_back(c);
  }
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t semi = clean.find(';', from);
    parts.push_back(clean.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  const std::string& p = parts[0];
  const std::string& q = parts.size() > 1 ? parts[1] : p;
  RebuildNames n;
  std::string s = p;
  if (parts.size() > 2 && parts[2] != q) {
    s = parts[2];
    n.separateBase = true;
  }
  n.data = WithExtension(p, kDataExt);
  n.index = WithExtension(q, kIndexExt);
  n.sav = WithExtension(s, kSavExt);
  n.msg = WithExtension(s, kMsgExt);
  return n;
}

// Copies a whole file with the DOS calls; the DOS error, 0 on success.
plat::DosErr CopyFile(const std::string& from, const std::string& to) {
  plat::DosFile in;
  plat::DosFile out;
  plat::DosErr e = in.Open(from, plat::kModeReadShared);
  if (e != plat::kDosOk) return e;
  e = out.Create(to, 0);
  std::vector<uint8_t> buf(kCopyChunk);
  while (e == plat::kDosOk) {
    uint16_t got = 0;
    e = plat::DosRead(in.get(), buf.data(), kCopyChunk, &got);
    if (e != plat::kDosOk || got == 0) break;
    uint16_t put = 0;
    e = plat::DosWrite(out.get(), buf.data(), got, &put);
    if (e == plat::kDosOk && put != got) e = plat::kDosDiskFull;
  }
  (void)in.Close();
  (void)out.Close();
  return e;
}

// Step 2: the old data is at S.SAV afterwards.
bool MoveAside(const RebuildNames& n) {
  if (plat::DosRename(n.data, n.sav) == plat::kDosOk) return true;
  if (plat::DosExists(n.sav)) return true;  // an earlier rebuild stopped
  if (!n.separateBase || !plat::DosExists(n.data)) return Fail(kErrNoSavFile);
  plat::DosDelete(n.index);
  const plat::DosErr e = CopyFile(n.data, n.sav);
  return e == plat::kDosOk || Fail(e);
}

// The report of dropped duplicates, created at the first entry.
class Report {
 public:
  Report(std::string name, ReportMode mode) : name_(std::move(name)), mode_(mode) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  bool Add(const std::string& key, int k, const uint8_t* record, int32_t length) {
    if (!file_.IsOpen() && !Open()) return false;
    std::string text = "Key " + key + kCrLf;
    text += "with the number " + std::to_string(k) + " duplicate!" + kCrLf;
    text += std::string("Data record - Dump follows") + kCrLf;
    text += kCrLf;
    text.append(reinterpret_cast<const char*>(record), static_cast<std::size_t>(length));
    text += kCrLf;
    return Write(text);
  }

  void Close() { (void)file_.Close(); }

 private:
  bool Open() {
    plat::DosErr e = plat::kDosOk;
    if (mode_ == ReportMode::kAppend && plat::DosExists(name_)) {
      e = file_.Open(name_, plat::kModeCompatRW);
      uint32_t end = 0;
      if (e == plat::kDosOk &&
          (e = plat::DosSeek(file_.get(), 0, plat::kSeekEnd, &end)) != plat::kDosOk)
        (void)file_.Close();
    } else {
      e = file_.Create(name_, 0);
    }
    return e == plat::kDosOk || Fail(e);
  }

  bool Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const auto chunk = static_cast<uint16_t>(
          std::min<std::size_t>(text.size() - done, kMaxTransfer));
      uint16_t put = 0;
      const plat::DosErr e = plat::DosWrite(file_.get(), text.data() + done, chunk, &put);
      if (e != plat::kDosOk) return Fail(e);
      if (put != chunk) return Fail(plat::kDosDiskFull);
      done += chunk;
    }
    return true;
  }

  std::string name_;
  ReportMode mode_;
  plat::DosFile file_;
};

// A record buffer from the platform's free memory.
class WorkBuffer {
 public:
  explicit WorkBuffer(int32_t size) : size_(static_cast<std::size_t>(size)) {
    if (plat::MaxAvail() >= size_) p_ = static_cast<uint8_t*>(plat::MemAlloc(size_));
  }
  ~WorkBuffer() {
    if (p_ != nullptr) plat::MemFree(p_, size_);
  }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  uint8_t* get() const { return p_; }

 private:
  std::size_t size_;
  uint8_t* p_ = nullptr;
};

std::string KeyOf(const KeyBuilder& build, const uint8_t* record, int k) {
  std::string key = build(record, k);
  if (key.size() > static_cast<std::size_t>(kMaxKeyLength)) key.resize(kMaxKeyLength);
  return key;
}

bool Active(const uint8_t* record) {
  return record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

// Step 6: every old record through the converter into the new set.  The
// whole old records are read front to back in chunks of up to
// kCopyChunkBytes when free memory allows (else one at a time); a last
// record cut short ends the copy like the end of the file.
constexpr uint32_t kCopyChunkBytes = 16384;

bool CopyPhase(FileSet fs, FileSlot& sav, int32_t oldLength, uint8_t* oldRec,
               uint8_t* newRec, const RecordConverter& convert) {
  uint32_t size = 0;
  if (!IoFileSize(sav, &size)) return false;
  const auto len = static_cast<uint32_t>(oldLength);
  int64_t left = static_cast<int64_t>(size / len) - 1;  // after the header record
  const uint32_t perChunk = std::max<uint32_t>(1, kCopyChunkBytes / len);
  WorkBuffer chunk(static_cast<int32_t>(perChunk * len));
  uint8_t* buf = chunk.get() != nullptr ? chunk.get() : oldRec;
  const uint32_t per = chunk.get() != nullptr ? perChunk : 1;
  for (int64_t n = 1; left > 0;) {
    const auto count = static_cast<uint32_t>(std::min<int64_t>(per, left));
    if (!IoReadAt(sav, n * oldLength, buf, count * len)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      if (!convert(buf + static_cast<size_t>(i) * len, newRec)) continue;
      RecNo rec = 0;
      if (!InsertRecord(fs, rec, newRec).Ok()) return false;
    }
    n += count;
    left -= count;
  }
  return true;
}

// Takes back a record that duplicates a unique key k: its keys 1..k-1 and
// the record itself.
bool DropDuplicate(FileSet fs, RecNo r, int k, const uint8_t* record,
                   const KeyBuilder& build) {
  for (int j = 1; j < k; ++j) {
    const std::string key = KeyOf(build, record, j);
    if (key.empty()) continue;  // was never inserted
    const Status removed = RemoveKey(fs, j, r, key);
    if (!removed.Ok() && removed.Error() != err::kKeyNotFound) return false;
  }
  return RemoveRecord(fs, r).Ok();
}

// Step 9 takes the keys of a run of records at a time and inserts them in
// key order, so that consecutive inserts meet the same pages instead of a
// random leaf each.  Equal keys go in record number order and a run's
// duplicates are reported and dropped in record order after its inserts:
// the records kept, the entries and the report are those of inserting the
// records one by one from the first.
//
// A run's entries, in memory taken from the page cache for the phase
// (KeyRuns): cap entry numbers (uint32_t, the sort order), then cap
// entries of kEntryBytes: record number (4 bytes), key length, key bytes.
constexpr uint32_t kEntryBytes = 4 + 1 + kMaxKeyLength;
constexpr uint32_t kKeyPhaseBuffers = 32;  // left to the cache at least

class KeyRuns {
 public:
  // Room for up to `want` entries: page buffers without owner beyond a
  // quarter of the cache (and kKeyPhaseBuffers) are given up for them; the
  // memory the caller left free stays free.
  explicit KeyRuns(int32_t want) : freeBefore_(plat::MemAvail()) {
    if (want <= 1) {
      cap_ = 1;
      mem_ = one_;
      return;
    }
    const uint64_t bytes = static_cast<uint64_t>(std::max(want, 1)) * (4 + kEntryBytes);
    const uint32_t count = cache::BufferCount();
    const uint32_t keep = std::max(kKeyPhaseBuffers, count / 4);
    const uint64_t give = (bytes + cache::BufferBytes() - 1) / cache::BufferBytes();
    if (count > keep) cache::Shrink(count - static_cast<uint32_t>(std::min<uint64_t>(count - keep, give)));
    const uint64_t given = plat::MaxAvail() > freeBefore_ ? plat::MaxAvail() - freeBefore_ : 0;
    const uint64_t room = std::min<uint64_t>(bytes, given);
    cap_ = static_cast<uint32_t>(room / (4 + kEntryBytes));
    if (cap_ > 0) mem_ = static_cast<uint8_t*>(plat::MemAlloc(cap_ * (4 + kEntryBytes)));
    if (mem_ == nullptr) {
      cap_ = 1;  // one record at a time, in the frame's own room
      mem_ = one_;
    }
  }
  ~KeyRuns() {
    if (mem_ != one_) plat::MemFree(mem_, cap_ * (4 + kEntryBytes));
    cache::Reserve(static_cast<int64_t>(freeBefore_));  // the cache as it was
  }
  KeyRuns(const KeyRuns&) = delete;
  KeyRuns& operator=(const KeyRuns&) = delete;

  uint32_t Capacity() const { return cap_; }
  uint32_t Size() const { return size_; }
  void Clear() { size_ = 0; }
  void Add(RecNo r, const std::string& key) {
    uint8_t* e = Entry(size_);
    PutI32(e, r);
    e[4] = static_cast<uint8_t>(key.size());
    std::memcpy(e + 5, key.data(), key.size());
    Order()[size_] = size_;
    ++size_;
  }
  // Puts the entries in key order, equal keys by record number.
  void Sort() {
    uint32_t* order = Order();
    std::sort(order, order + size_, [this](uint32_t a, uint32_t b) {
      const uint8_t* x = Entry(a);
      const uint8_t* y = Entry(b);
      const int c = std::memcmp(x + 5, y + 5, std::min(x[4], y[4]));
      if (c != 0) return c < 0;
      if (x[4] != y[4]) return x[4] < y[4];
      return GetI32(x) < GetI32(y);
    });
  }
  // The i-th entry in the order.
  RecNo RecordAt(uint32_t i) { return GetI32(Entry(Order()[i])); }
  std::string_view KeyAt(uint32_t i) {
    const uint8_t* e = Entry(Order()[i]);
    return std::string_view(reinterpret_cast<const char*>(e + 5), e[4]);
  }

 private:
  uint32_t* Order() { return reinterpret_cast<uint32_t*>(mem_); }
  uint8_t* Entry(uint32_t i) { return mem_ + 4 * static_cast<size_t>(cap_) + i * static_cast<size_t>(kEntryBytes); }

  uint64_t freeBefore_;
  uint32_t cap_ = 0;
  uint32_t size_ = 0;
  uint8_t* mem_ = nullptr;
  alignas(4) uint8_t one_[4 + kEntryBytes] = {};
};

// Key k of records from *r on, as many as the run holds; *r is then the
// first record not taken.
bool FillRun(FileSet fs, int k, RecNo* r, RecNo last, uint8_t* record, const KeyBuilder& build,
             KeyRuns& run) {
  run.Clear();
  for (; *r <= last && run.Size() < run.Capacity(); ++*r) {
    if (!ReadRecord(fs, *r, record).Ok()) return false;
    if (!Active(record)) continue;
    const std::string key = KeyOf(build, record, k);
    if (!key.empty()) run.Add(*r, key);
  }
  return true;
}

// Inserts the run's keys in order; the records whose key k another record
// before them holds, in record order, are reported and dropped.
bool InsertRun(FileSet fs, int k, int32_t newLength, uint8_t* record, const KeyBuilder& build,
               Report& report, KeyRuns& run) {
  run.Sort();
  std::vector<std::pair<RecNo, std::string>> duplicates;  // with the key as built
  for (uint32_t i = 0; i < run.Size(); ++i) {
    const Status inserted = InsertKey(fs, k, run.RecordAt(i), run.KeyAt(i));
    if (inserted.Ok()) continue;
    if (inserted.Error() != err::kKeyExists) return false;
    duplicates.emplace_back(run.RecordAt(i), std::string(run.KeyAt(i)));
  }
  std::sort(duplicates.begin(), duplicates.end());
  for (const auto& [r, key] : duplicates) {
    if (!ReadRecord(fs, r, record).Ok()) return false;
    if (!report.Add(key, k, record, newLength)) return false;
    if (!DropDuplicate(fs, r, k, record, build)) return false;
  }
  return true;
}

// Step 9: every key built from the records.
bool KeyPhase(FileSet fs, int16_t keyCount, int32_t newLength, uint8_t* record,
              const KeyBuilder& build, Report& report) {
  int32_t n = 0;
  (void)ActiveRecordCount(fs, n);  // an open set's: no failure
  // When the cache holds twice the index pages the keys can take (leaves
  // half full), record order meets cached pages anyway: no runs to sort.
  const uint64_t pages = static_cast<uint64_t>(keyCount) * (static_cast<uint64_t>(n) / (kMaxItems / 2) + 2);
  KeyRuns run(cache::BufferCount() >= 2 * pages ? 1 : n);
  for (int k = 1; k <= keyCount; ++k) {
    for (RecNo r = 1; r <= n;) {
      if (!FillRun(fs, k, &r, n, record, build, run)) return false;
      if (!InsertRun(fs, k, newLength, record, build, report, run)) return false;
    }
  }
  return true;
}

}  // namespace

Status RebuildFileSet(std::string_view name, int32_t newRecordLength, int16_t keyCount,
                      const KeySpecs& keys, int32_t oldRecordLength, const KeyBuilder& keyBuilder,
                      const RecordConverter& converter, ReportMode reportMode) {
  return RunOperation([&] {
    if (newRecordLength > kMaxRebuildRecord || oldRecordLength > kMaxRebuildRecord ||
        oldRecordLength < 1) {
      return void(Fail(kErrRebuildLength));
    }
    const RebuildNames n = NamesFor(name);
    if (!MoveAside(n)) return;
    FileSet fs = nullptr;
    if (!CreateFileSet(fs, name, newRecordLength, keyCount, keys).Ok()) return;
    WorkBuffer oldRec(oldRecordLength);
    WorkBuffer newRec(newRecordLength);
    if (oldRec.get() == nullptr || newRec.get() == nullptr) {
      (void)CloseFileSet(fs);
      return void(Fail(kErrRebuildMemory));
    }
    FileSlot sav;
    sav.name = n.sav;
    sav.trackPosition = true;  // read front to back: one host read per record, no seeks
    bool ok = IoOpen(sav, kModeSingle) &&
              IoReadAt(sav, 0, oldRec.get(), static_cast<uint32_t>(oldRecordLength));
    if (!ok && EngineError == err::kReadPastEnd) {
      Begin();  // not even a header record: nothing to copy
      ok = true;
    }
    ok = ok && CopyPhase(fs, sav, oldRecordLength, oldRec.get(), newRec.get(), converter);
    if (ok) ok = CloseFileSet(fs).Ok() && IoClose(sav) && IoDelete(n.sav);
    Report report(n.msg, reportMode);
    if (ok) {
      ok = OpenFileSetRecovering(fs, name).Ok() &&
           KeyPhase(fs, keyCount, newRecordLength, newRec.get(), keyBuilder, report);
    }
    const bool okStatus = EngineOK;
    const uint16_t error = EngineError;
    report.Close();
    if (sav.IsOpen()) IoClose(sav);
    if (IsOpenFileSet(fs)) (void)CloseFileSet(fs);  // a failure of it is read below
    if (!ok) {
      Fail(okStatus ? err::kDosOther : error);
    } else if (!EngineOK) {
      // the final close failed: its error stands
    } else {
      Begin();
    }
  });
}

}  // namespace isam
