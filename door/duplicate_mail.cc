#include "door/duplicate_mail.h"

#include <string>

#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"

namespace door {

void ComposeConflictMail(std::string_view tried, std::string_view owner,
                         std::string_view number) {
  BuildConflictMail(MessageBuffer(), SysopName(TheBbsFiles().wildcat), tried, owner, number);
}

void OpenConflictUserFile(const rb::RBCFGREC& cfg) {
  Follow(OpenUserDb(cfg, SysopScreen(), TheBbsFiles().users.fs, cfg.USERPATH + "ALLUSERS"));
}

void SendConflictMail(const rb::RBCFGREC& cfg) {
  BbsFiles& bbs = TheBbsFiles();
  Follow(PostMail(cfg, SysopScreen(), bbs.mail, bbs.users, MailConferencePath(bbs.wildcat),
                  MessageBuffer()));
}

}  // namespace door
