// The BBS-side steps of the duplicate check's conflict path: the mail to the
// sysop about a number in use by someone else ("Phone Number Conflict") and
// the opening of the BBS user database that the mail flags.
#pragma once
#include <string_view>

namespace door {

struct Run;

// Composes the conflict mail in the run's message buffer: `tried` used
// `number`, which belongs to `owner`.
void ComposeConflictMail(Run& run, std::string_view tried, std::string_view owner,
                         std::string_view number);

// Opens and locks the Wildcat! 3.x user database USERPATH + "ALLUSERS" that
// the mail flags (a failure ends the run as the upgrade's open does).
void OpenConflictUserFile(Run& run);

// Sends the composed conflict mail to the sysop (Wildcat! 3.x only).
void SendConflictMail(Run& run);

}  // namespace door
