// Whole-file read and append for plain text files, on the handle calls.
#include <algorithm>

#include "platform/dos_file.h"
#include "platform/dos_file_owner.h"

namespace plat {
namespace {

constexpr uint16_t kChunk = 0xFFF0;  // largest DOS transfer the programs use

}  // namespace

// The bytes gather in a local string and reach *out only when the reads and the close all succeed,
// so a failure leaves *out empty, never half filled. A read of no bytes marks the end of the file.
DosErr DosReadWholeFile(std::string_view name, std::string* out) {
  out->clear();
  DosFile f;
  if (DosErr e = f.Open(name, kModeReadShared)) return e;
  std::string data;
  std::string buf(kChunk, '\0');
  DosErr err = kDosOk;
  for (;;) {
    uint16_t got = 0;
    err = DosRead(f.get(), buf.data(), kChunk, &got);
    if (err != kDosOk || got == 0) break;
    data.append(buf.data(), got);
  }
  DosErr closeErr = f.Close();
  if (err == kDosOk) err = closeErr;
  if (err == kDosOk) *out = std::move(data);
  return err;
}

// With no bytes to add, an absent file is still created.
DosErr DosAppendFile(std::string_view name, std::string_view bytes) {
  DosFile f;
  if (DosExists(name)) {
    if (DosErr e = f.Open(name, kModeCompatRW)) return e;
    if (DosErr e = DosSeek(f.get(), 0, kSeekEnd, nullptr)) return e;
  } else if (DosErr e = f.Create(name, 0)) {
    return e;
  }
  DosErr err = kDosOk;
  while (!bytes.empty() && err == kDosOk) {
    // 70000 bytes go out as 65520 and then 4480.
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(bytes.size(), kChunk));
    uint16_t put = 0;
    err = DosWrite(f.get(), bytes.data(), n, &put);
    // DOS reports a full disk as a successful short write, so this turns one into an error. It
    // also ends the loop, which would otherwise spin when nothing more fits.
    if (err == kDosOk && put < n) err = kRtDiskWrite;
    bytes.remove_prefix(put);
  }
  DosErr closeErr = f.Close();
  return err != kDosOk ? err : closeErr;
}

}  // namespace plat
