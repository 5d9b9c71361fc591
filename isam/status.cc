// The status pair, the error classes and the engine-wide state.
#include <algorithm>
#include <new>

#include "isam/engine.h"
#include "isam/fileset.h"
#include "isam/io.h"

namespace isam {

// Fail sets both and Begin clears both, so cleanup that runs further operations must save
// EngineError first and pass it to Fail again afterwards.
bool EngineOK = true;
uint16_t EngineError = 0;

EngineState& Engine() {
  static EngineState state;
  return state;
}

// Compares only the pointer value with the open list; fs itself is not dereferenced.
bool IsOpenFileSet(const FileSetRec* fs) {
  if (fs == nullptr) return false;
  const auto& open = Engine().open;
  return std::find(open.begin(), open.end(), fs) != open.end();
}

// When push_back throws, the list is unchanged and the caller's own error number is reported.
bool AddOpenFileSet(FileSetRec* fs, uint16_t noMemoryError) {
  try {
    Engine().open.push_back(fs);
  } catch (const std::bad_alloc&) {
    return Fail(noMemoryError);
  }
  return true;
}

void Begin() {
  EngineOK = true;
  EngineError = 0;
  ClearDosFlags();
}

// The constant false lets callers write "return Fail(e)" or "ok || Fail(e)"; a later call replaces
// the earlier number.
bool Fail(uint16_t error) {
  EngineOK = false;
  EngineError = error;
  return false;
}

namespace {

struct Range {
  uint16_t lo, hi;
};

bool InRanges(uint16_t e, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges)
    if (e >= r.lo && e <= r.hi) return true;
  return false;
}

}  // namespace

// The lists do not overlap, so their order is free: 10110 is kRetry, while its neighbours 10109
// and 10111 are kFatal.
ErrorClass ClassOf(uint16_t e) {
  if (e == 0) return ErrorClass::kNone;
  if (InRanges(e, {{9900, 9900}, {9903, 9903}, {10200, 10299}, {10410, 10410}, {10413, 10413}}))
    return ErrorClass::kNotFound;
  if (InRanges(e, {{10110, 10110}, {10330, 10330}, {10332, 10332}, {10335, 10335},
                   {10355, 10355}, {10359, 10374}, {10380, 10389}, {10397, 10397}}))
    return ErrorClass::kRetry;
  if (InRanges(e, {{10001, 10009}})) return ErrorClass::kRolledBack;
  if (InRanges(e, {{9901, 9902}, {9904, 9910}, {10000, 10000}, {10010, 10109},
                   {10111, 10199}, {10300, 10310}, {10315, 10315}, {10320, 10322},
                   {10340, 10342}, {10345, 10345}, {10356, 10357}, {10375, 10379},
                   {10390, 10390}, {10393, 10393}, {10396, 10396}, {10398, 10398},
                   {10411, 10412}, {10420, 10420}, {10425, 10425}, {10430, 10430}}))
    return ErrorClass::kFatal;
  // Numbers in the gaps end here, such as 10358, between 10357 (kFatal) and 10359 (kRetry).
  return ErrorClass::kOther;
}

}  // namespace isam
