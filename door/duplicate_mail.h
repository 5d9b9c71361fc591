// The BBS-side steps of the duplicate check's conflict path: the mail to the
// sysop about a number in use by someone else, and the opening of the BBS
// user database.  Composing and sending the mail and opening the user file
// belong to the BBS integration that arrives with the level upgrade; until
// then these are no-ops kept in their place in the conflict path, so that
// the order of the steps is already the final one.
#pragma once
#include <string_view>

#include "common/config.h"

namespace door {

// Composes the conflict mail: `tried` used `number`, which belongs to
// `owner`.  (No-op for now.)
void ComposeConflictMail(std::string_view tried, std::string_view owner,
                         std::string_view number);

// Opens the BBS user database USERPATH + "ALLUSERS", whatever the board.
// (No-op for now.)
void OpenConflictUserFile(const rb::RBCFGREC& cfg);

// Sends the composed conflict mail to the sysop.  (No-op for now.)
void SendConflictMail(const rb::RBCFGREC& cfg);

}  // namespace door
