// Moving a configuration between the two layouts, and the values the
// current layout's extra fields take when a record of the previous layout
// is carried over (the same values DUMPCFG exports for them).
#pragma once
#include <cstdint>

#include "common/config.h"

namespace rb {

// Fields the previous layout lacks, as carried over.
inline constexpr uint16_t kDefaultLdRetries = 3;
inline constexpr uint16_t kDefaultLocalRetries = 3;
inline constexpr uint16_t kDefaultDialWait = 45;   // seconds
inline constexpr uint16_t kDefaultScreenWait = 7;  // seconds
// ADD_PHONE, GOTCHA_MSG, VERIFY_MSG: false; EXTRADAYS: 0;
// LDNEWLEVSTR: the row's NEWLEVSTR.

// An empty current-layout record with the defaults above: the starting point
// of a configuration built from text.
RBCFGREC DefaultCfg();

// The previous layout carried over: the shared fields as they are, each level
// row with LDNEWLEVSTR = NEWLEVSTR and EXTRADAYS = 0, the other new fields at
// their defaults, BLANK zero.
RBCFGREC FromOldLayout(const RBCFGREC1& old);

// The current layout cut down to the previous one: LDNEWLEVSTR, EXTRADAYS and
// the fields after REVALLEV are dropped, BLANK is zero.
RBCFGREC1 ToOldLayout(const RBCFGREC& cur);

}  // namespace rb
