/*
 * Checks an RBDATA set by parsing the bytes of its files directly, using the rb functions only to
 * decode records and build keys. CheckRbdata first sorts the data file's records into active and
 * free ones, then walks the tree of both keys and holds every entry against the active records.
 * What it finds goes into a SetContent, and the Model functions build the same form from phone and
 * name, so that the two can be compared. ReplayEntriesOnly writes the entries of the dialog file
 * back into the data and index files; CheckRbdata does not read the dialog file, so a set with
 * pending entries has to be replayed first.
 */
#include "set_checker.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "common/rbdata.h"
#include "platform/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace rbtest {
namespace {

// A page has room for 62 items, and any page but the root must be at least half full. The page
// sizes computed further down use the same 62.
constexpr int kMaxItems = 62;
constexpr int kMinItems = 31;

int32_t Ld32(const uint8_t* p) { return plat::le::GetI32(p); }
int Ld16(const uint8_t* p) { return plat::le::GetU16(p); }

// Unsigned bytes, shorter first.
int CompareKeys(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = std::memcmp(a.data(), b.data(), n);
  // memcmp promises only the sign of its result, so it is brought to -1 or 1. When the common
  // bytes are equal the shorter key sorts first: "AB" comes before "ABC".
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Walks the tree of one key and gathers its entries in key order, the pages it reached and the
// depth of its leaves. Both keys share the index file: row n holds page n of key 1 followed by
// page n of key 2, so rowOffset selects the key. Row 0 holds the key headers.
struct KeyWalk {
  const std::vector<uint8_t>& ix;
  int32_t rowSize;
  int32_t rowOffset;
  int keyLength;
  bool duplicates;
  int32_t allocated;
  std::vector<std::string>* problems;
  std::set<int32_t> seen;
  std::vector<std::pair<std::string, int32_t>> entries;  // in order
  int leafDepth = -1;

  const uint8_t* Page(int32_t n) {
    // With key lengths 12 and 30 a row is 1308 + 2424 = 3732 bytes, so page 1 of key 2 starts at
    // 3732 + 1308 = 5040.
    const std::size_t at = static_cast<std::size_t>(n) * rowSize + rowOffset;
    if (n < 1 || n > allocated || at + 6 > ix.size()) return nullptr;
    return ix.data() + at;
  }

  void Walk(int32_t page, int depth, bool root) {
    // Besides reporting a shared page, this ends the recursion when a child link leads back to a
    // page already visited.
    if (!seen.insert(page).second) {
      problems->push_back("page " + std::to_string(page) + " reached twice");
      return;
    }
    const uint8_t* p = Page(page);
    if (p == nullptr) {
      problems->push_back("page " + std::to_string(page) + " outside the file");
      return;
    }
    const int count = Ld16(p);
    // The root may hold a single item. A page with too few items is reported and still walked, but
    // one with more than 62 is left, since its items would run past the page.
    if (count > kMaxItems || count < (root ? 1 : kMinItems)) {
      problems->push_back("page " + std::to_string(page) + " holds " + std::to_string(count));
      if (count > kMaxItems) return;
    }
    const int item = keyLength + 9;
    // A page starts with a 2-byte count and the 4-byte leftmost child. Each item is a record
    // number (4 bytes), the child to its right (4), a length byte and the key text. Child 0
    // therefore comes from the page head and child i from item i.
    auto child = [&](int i) { return i == 0 ? Ld32(p + 2) : Ld32(p + 6 + (i - 1) * item + 4); };
    const bool leaf = child(0) == 0;
    if (leaf) {
      // The first leaf reached sets the depth that all the others must match.
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) problems->push_back("leaves at different depths");
    }
    // In-order walk: with two items it visits child 0, item 1, child 1, item 2, child 2. The order
    // check in CheckRbdata relies on entries being gathered this way.
    for (int i = 0; i <= count; ++i) {
      if (i > 0) {
        const uint8_t* it = p + 6 + (i - 1) * item;
        const int len = std::min<int>(it[8], keyLength);
        entries.emplace_back(std::string(reinterpret_cast<const char*>(it + 9), len), Ld32(it));
      }
      const int32_t c = child(i);
      if (leaf != (c == 0)) problems->push_back("page " + std::to_string(page) + " mixes leaf and inner items");
      if (c != 0) Walk(c, depth + 1, false);
    }
  }
};

bool CheckData(const std::vector<uint8_t>& dat, std::map<int32_t, std::string>* active,
               std::vector<std::string>* problems) {
  if (dat.size() < 21) {
    problems->push_back("data file shorter than its header");
    return false;
  }
  const int32_t firstFree = Ld32(&dat[0]);
  const int32_t freeCount = Ld32(&dat[4]);
  const int32_t allocated = Ld32(&dat[8]);
  const int32_t len = Ld32(&dat[12]);
  if (len != rb::kRbdataRecLen) problems->push_back("record length " + std::to_string(len));
  if (dat[20] != 0) problems->push_back("modified mark set");
  // Record 0 is the header, so n allocated records need n + 1 record lengths of file.
  if (static_cast<std::size_t>(allocated + 1) * rb::kRbdataRecLen > dat.size()) {
    problems->push_back("allocated beyond the end of the file");
    return false;
  }
  auto rec = [&](int32_t n) { return dat.data() + static_cast<std::size_t>(n) * rb::kRbdataRecLen; };
  std::set<int32_t> chain;
  // The chain ends at -1. The failed insert catches a link back to an earlier record, which would
  // otherwise loop forever.
  for (int32_t n = firstFree; n != -1;) {
    if (n < 1 || n > allocated || !chain.insert(n).second) {
      problems->push_back("free chain broken at " + std::to_string(n));
      break;
    }
    n = Ld32(rec(n));
  }
  if (static_cast<int32_t>(chain.size()) != freeCount) {
    problems->push_back("free chain holds " + std::to_string(chain.size()) + ", header says " +
                        std::to_string(freeCount));
  }
  // A record off the free chain must have zero in its first four bytes, the place where a free
  // record keeps its link.
  for (int32_t n = 1; n <= allocated; ++n) {
    if (chain.count(n) != 0) continue;
    if (Ld32(rec(n)) != 0) {
      problems->push_back("record " + std::to_string(n) + " neither active nor free");
      continue;
    }
    (*active)[n] = std::string(reinterpret_cast<const char*>(rec(n)), rb::kRbdataRecLen);
  }
  return true;
}

std::string BuildKey(int k, const std::string& rec) {
  const rb::RBDATAREC r = rb::DecodeRbdata(reinterpret_cast<const uint8_t*>(rec.data()));
  return k == 1 ? rb::PhoneKey(r.PHONENUMBER) : rb::NameKey(r.NAME);
}

}  // namespace

bool CheckRbdata(const std::string& dir, SetContent* content,
                 std::vector<std::string>* problems) {
  // The caller's list may already hold problems, so success means that this call added none.
  const std::size_t before = problems->size();
  *content = SetContent{};
  std::map<int32_t, std::string> active;
  if (!CheckData(ReadHostBytes(dir + "/RBDATA.DAT"), &active, problems)) return false;
  const std::vector<uint8_t> ix = ReadHostBytes(dir + "/RBDATA.IX");
  const int lengths[2] = {rb::kPhoneKeyLen, rb::kNameKeyLen};
  // 62 items of key length + 9 bytes, plus the 6-byte page head: 62 * 21 + 6 = 1308 for a key of
  // 12 bytes and 62 * 39 + 6 = 2424 for one of 30.
  const int32_t pageSize[2] = {62 * (lengths[0] + 9) + 6, 62 * (lengths[1] + 9) + 6};
  const int32_t rowSize = pageSize[0] + pageSize[1];
  if (ix.size() < static_cast<std::size_t>(rowSize)) {
    problems->push_back("index file shorter than one row");
    return false;
  }
  for (int k = 1; k <= 2; ++k) {
    const int32_t off = k == 1 ? 0 : pageSize[0];
    const uint8_t* h = ix.data() + off;
    KeyWalk w{ix, rowSize, off, lengths[k - 1], h[20] != 0, Ld32(h + 8), problems, {}, {}};
    if (Ld32(h + 12) != pageSize[k - 1]) problems->push_back("key header page size");
    // A root of 0 is an empty tree; nothing is walked and the entry count in the header must then
    // be 0.
    if (Ld32(h + 16) != 0) w.Walk(Ld32(h + 16), 0, true);
    std::set<int32_t> freePages;
    for (int32_t n = Ld32(h); n != -1;) {
      // A free page must not be in the tree as well, so the tree has to be walked before the
      // chain.
      if (n < 1 || n > w.allocated || !freePages.insert(n).second || w.seen.count(n) != 0) {
        problems->push_back("key " + std::to_string(k) + " free page chain broken at " + std::to_string(n));
        break;
      }
      n = Ld32(ix.data() + static_cast<std::size_t>(n) * rowSize + off);
    }
    if (static_cast<int32_t>(freePages.size()) != Ld32(h + 4)) problems->push_back("key free page count");
    // Each allocated page belongs either to the tree or to the free chain; the difference is the
    // number of pages that neither one reaches.
    if (static_cast<int32_t>(w.seen.size() + freePages.size()) != w.allocated) {
      problems->push_back("key " + std::to_string(k) + ": " + std::to_string(w.allocated - static_cast<int32_t>(w.seen.size() + freePages.size())) + " pages lost");
    }
    if (static_cast<int32_t>(w.entries.size()) != Ld32(h + 22)) {
      problems->push_back("key " + std::to_string(k) + " count " + std::to_string(Ld32(h + 22)) +
                          ", entries " + std::to_string(w.entries.size()));
    }
    for (std::size_t i = 1; i < w.entries.size(); ++i) {
      const int c = CompareKeys(w.entries[i - 1].first, w.entries[i].first);
      // Equal keys are allowed only where the header permits duplicates, and then they must stand
      // in rising record number.
      const bool ordered = c < 0 || (c == 0 && w.duplicates && w.entries[i - 1].second < w.entries[i].second);
      if (!ordered) problems->push_back("key " + std::to_string(k) + " out of order");
    }
    std::set<int32_t> keyed;
    for (const auto& [key, rec] : w.entries) {
      auto it = active.find(rec);
      if (it == active.end()) {
        problems->push_back("key " + std::to_string(k) + " points to record " + std::to_string(rec) + " that is not active");
        continue;
      }
      if (BuildKey(k, it->second) != key) problems->push_back("key " + std::to_string(k) + " does not match its record");
      keyed.insert(rec);
      // The first four bytes and the record number are left out, so the content does not depend on
      // which slot a record landed in.
      content->keys[k - 1].emplace(key, it->second.substr(4));
    }
  }
  for (const auto& [n, bytes] : active) content->records.insert(bytes.substr(4));
  return problems->size() == before;
}

// Applies the entries in file order to copies in memory, so a later image of the same bytes wins.
// The files are written only at the end: an entry that cannot be interpreted returns false with
// the problem set and leaves all three as they were.
bool ReplayEntriesOnly(const std::string& dir, std::string* problem) {
  const std::vector<uint8_t> dia = ReadHostBytes(dir + "/RBDATA.DIA");
  if (dia.size() < 3 || Ld16(dia.data() + 1) == 2000) return true;  // clean: nothing to replay
  std::vector<uint8_t> dat = ReadHostBytes(dir + "/RBDATA.DAT");
  std::vector<uint8_t> ix = ReadHostBytes(dir + "/RBDATA.IX");
  const int lengths[2] = {rb::kPhoneKeyLen, rb::kNameKeyLen};
  const int32_t pageSize[2] = {62 * (lengths[0] + 9) + 6, 62 * (lengths[1] + 9) + 6};
  const int32_t rowSize = pageSize[0] + pageSize[1];
  const int32_t reclen = rb::kRbdataRecLen;
  auto put = [](std::vector<uint8_t>& f, std::size_t at, const uint8_t* b, std::size_t n) {
    // An image may lie past the end of the file; the gap is filled with zeros.
    if (f.size() < at + n) f.resize(at + n, 0);
    std::memcpy(f.data() + at, b, n);
  };
  // Byte 0 is not part of any entry; the first tag starts at byte 1.
  std::size_t pos = 1;
  while (pos + 2 <= dia.size()) {
    const int tag = Ld16(dia.data() + pos);
    pos += 2;
    if (tag == 2000) break;
    // For a page entry the tag is the item count itself. A key 1 page of 31 items takes 2 bytes of
    // tag, 4 of prefix, 31 * 21 = 651 of items and 8 for page number and leftmost child, 665 in
    // all.
    if (tag >= 1 && tag <= kMaxItems) {
      if (pos + 4 > dia.size()) break;
      const int k = Ld16(dia.data() + pos);
      if (k < 1 || k > 2) return *problem = "page entry of key " + std::to_string(k), false;
      const std::size_t items = static_cast<std::size_t>(tag) * (lengths[k - 1] + 9);
      if (pos + 4 + items + 8 > dia.size()) break;  // torn last entry
      const uint8_t* e = dia.data() + pos + 4;
      const int32_t page = Ld32(e + items);
      // The entry keeps the leftmost child behind the items, while the page has it in front, so
      // the 6-byte head is put together here.
      uint8_t head[6];
      std::memcpy(head, dia.data() + pos - 2, 2);  // the count is the tag
      std::memcpy(head + 2, e + items + 4, 4);     // leftmost child
      const std::size_t at = static_cast<std::size_t>(page) * rowSize + (k == 1 ? 0 : pageSize[0]);
      put(ix, at, head, 6);
      put(ix, at + 6, e, items);
      pos += 4 + items + 8;
    } else if (tag == 1000) {
      // A header entry has 32 bytes after its tag: key number (2, with 0 for the data file),
      // header image (26) and link (4). A link of -2 means that there is no slot to restore.
      if (pos + 32 > dia.size()) break;
      const uint8_t* e = dia.data() + pos;
      const int k = Ld16(e);
      const uint8_t* img = e + 2;
      const int32_t link = Ld32(e + 28);
      if (k < 0 || k > 2) return *problem = "header entry of key " + std::to_string(k), false;
      if (link != -2) {  // the slot taken off the chain gets its link back
        uint8_t b[4];
        std::memcpy(b, e + 28, 4);
        // The image's first field is the head of the free chain, which is the slot whose link has
        // to be rewritten.
        const int32_t slot = Ld32(img);
        const std::size_t at = k == 0 ? static_cast<std::size_t>(slot) * reclen
                                      : static_cast<std::size_t>(slot) * rowSize + (k == 1 ? 0 : pageSize[0]);
        put(k == 0 ? dat : ix, at, b, 4);
      }
      if (k == 0) {
        // The data file header uses 21 of the 26 image bytes. The last of them is the modified
        // mark, which is cleared because CheckData reports it when set.
        put(dat, 0, img, 21);
        dat[20] = 0;
      } else {
        put(ix, k == 1 ? 0 : pageSize[0], img, 26);
      }
      pos += 32;
    } else {
      // Without a known tag the length of the entry is unknown, so the replay cannot skip it and
      // go on.
      return *problem = "unknown tag " + std::to_string(tag), false;
    }
  }
  auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write(dir + "/RBDATA.DAT", dat);
  write(dir + "/RBDATA.IX", ix);
  // One byte is less than the three that the check at the top asks for, so a second call has
  // nothing to replay.
  write(dir + "/RBDATA.DIA", std::vector<uint8_t>(1, 0));
  return true;
}

// Encodes a record as an append with count 1 would store it, then drops the first four bytes to
// match what CheckRbdata collects.
std::string ModelRecord(const std::string& phone, const std::string& name) {
  rb::RBDATAREC r;
  r.PHONENUMBER = phone;
  r.NAME = name;
  r.COUNT = 1;
  const rb::RbdataBytes b = rb::EncodeRbdata(r);
  return std::string(reinterpret_cast<const char*>(b.data()) + 4, b.size() - 4);
}

void ModelInsertRecord(SetContent& c, const std::string& phone, const std::string& name) {
  c.records.insert(ModelRecord(phone, name));
}

// Records and keys are modelled by separate calls, so a test can also describe a set in which only
// some of an entry's parts are stored.
void ModelInsertKey(SetContent& c, int k, const std::string& phone, const std::string& name) {
  const std::string key = k == 1 ? rb::PhoneKey(phone) : rb::NameKey(name);
  c.keys[k - 1].emplace(key, ModelRecord(phone, name));
}

void ModelRemoveKey(SetContent& c, int k, const std::string& phone, const std::string& name) {
  const std::string key = k == 1 ? rb::PhoneKey(phone) : rb::NameKey(name);
  // Looks for key and record together, since different records can share a name key. Erasing
  // through the iterator takes out one element, and a missing pair changes nothing.
  auto it = c.keys[k - 1].find({key, ModelRecord(phone, name)});
  if (it != c.keys[k - 1].end()) c.keys[k - 1].erase(it);
}

void ModelRemoveRecord(SetContent& c, const std::string& phone, const std::string& name) {
  auto it = c.records.find(ModelRecord(phone, name));
  if (it != c.records.end()) c.records.erase(it);
}

}  // namespace rbtest
