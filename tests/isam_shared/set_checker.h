// An independent checker of an RBDATA file set on disk: reads the data and
// index files byte by byte (not through the engine) and reports every way
// in which the set is not sound, then describes its content without record
// numbers, so two sets can be compared whatever slots their records took.
//
// Sound means: modified mark 0; the data free chain is acyclic, inside
// 1..allocated, of the length its header gives, and every record not on it
// is active (status 0); in every key the pages reachable from the root and
// the free pages are exactly 1..allocated pages, every page but the root
// holds 31..62 items, all leaves are at one depth, the entries are in
// ascending order, the stored count matches, and every entry points to an
// active record whose key it is.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rbtest {

struct SetContent {
  std::multiset<std::string> records;  // bytes 4.. of every active record
  // Per key (index 0 = key 1): key string and the bytes of its record.
  std::multiset<std::pair<std::string, std::string>> keys[2];
  bool operator==(const SetContent& o) const {
    return records == o.records && keys[0] == o.keys[0] && keys[1] == o.keys[1];
  }
};

// dir/RBDATA.DAT and .IX.  Problems are appended; true when there were none.
bool CheckRbdata(const std::string& dir, SetContent* content,
                 std::vector<std::string>* problems);

// Replays the journal in dir/RBDATA.DIA as a station that knows only the
// journal's entries (page images, header images with their links, the end
// tag) does, written here from the format alone: entries in order, up to the
// end tag or the end of the file, then the dialog file cut to its writer
// byte.  False, with *problem, for an entry it cannot take.
bool ReplayEntriesOnly(const std::string& dir, std::string* problem);

// What the content holds after adding a record (without keys), a key of a
// record, and their removals: the model the crash tests compare with.
std::string ModelRecord(const std::string& phone, const std::string& name);
void ModelInsertRecord(SetContent& c, const std::string& phone, const std::string& name);
void ModelInsertKey(SetContent& c, int k, const std::string& phone, const std::string& name);
void ModelRemoveKey(SetContent& c, int k, const std::string& phone, const std::string& name);
void ModelRemoveRecord(SetContent& c, const std::string& phone, const std::string& name);

}  // namespace rbtest
