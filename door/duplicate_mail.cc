#include "door/duplicate_mail.h"

#include <string>

#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"

namespace door {

void ComposeConflictMail(std::string_view tried, std::string_view owner,
                         std::string_view number) {
  BuildConflictMail(MessageBuffer(), SysopName(), tried, owner, number);
}

void OpenConflictUserFile(const rb::RBCFGREC& cfg) {
  Follow(OpenUserDb(cfg, SysopScreen(), TheUserDb().fs, cfg.USERPATH + "ALLUSERS"));
}

void SendConflictMail(const rb::RBCFGREC& cfg) {
  Follow(PostMail(cfg, SysopScreen(), MailConferencePath(), MessageBuffer()));
}

}  // namespace door
