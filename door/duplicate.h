// The duplicate check: a phone number verifies one BBS user only.  Before the
// door calls a caller back it looks the number up in RBDATA's phone index
// (key 1, rb::PhoneKey).  A number stored for someone else ends the run with
// the gotcha screen; a reverifying Wildcat! 3.x caller (REVERIFY) may keep a
// number stored under their own name, compared without regard to case.
//
// A first verification is also checked under every local area code with the
// same seven digits (AREACODE rows whose ACODE is a decimal number), showing
// each candidate on the local screen as "Checking ... <candidate>".
//
// The check only reads RBDATA; it takes no lock of its own.
#pragma once
#include <string>
#include <string_view>

#include "door/caller_info.h"

namespace door {

struct Run;

// The owner of a number found in RBDATA.
struct StoredNumber {
  std::string PHONENUMBER;
  std::string NAME;
};

// The check of ci's number in the run's RBDATA (run.rbdata, opened by the
// start-up).  true: the caller may go on.  false: the number belongs to
// someone else; the conflict path (gotcha screen, Enter, the BBS user file,
// the sysop's mail) has run and the run must end through Shutdown.
[[nodiscard]] bool DuplicateCheck(Run& run, const CallerInfo& ci);

// The conflict path up to Shutdown: the mail composed, the gotcha screen or
// its built-in text, "Press Enter to return to " + BOARDNAME and the wait for
// Enter; on Wildcat! 3.x the user file ALLUSERS opened and the mail sent
// when GOTCHA_MSG is set (the other boards get no mail, so their user file
// is left alone).
void ConflictPath(Run& run, const CallerInfo& ci, std::string_view ownerName);

}  // namespace door
