#include "door/duplicate_mail.h"

namespace door {

void ComposeConflictMail(std::string_view, std::string_view, std::string_view) {}

void OpenConflictUserFile(const rb::RBCFGREC&) {}

void SendConflictMail(const rb::RBCFGREC&) {}

}  // namespace door
