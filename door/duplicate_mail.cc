#include "door/duplicate_mail.h"

#include <string>

#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs/wildcat_cfg.h"
#include "door/bbs_ending.h"
#include "door/run.h"

namespace door {

void ComposeConflictMail(Run& run, std::string_view tried, std::string_view owner,
                         std::string_view number) {
  BuildConflictMail(MessageBuffer(run), SysopName(run.bbs.wildcat), tried, owner, number);
}

void OpenConflictUserFile(Run& run) {
  Follow(run, OpenUserDb(run.cfg, BbsOutputOf(run), run.bbs.users.fs,
                         run.cfg.USERPATH + "ALLUSERS"));
}

void SendConflictMail(Run& run) {
  Follow(run, PostMail(run.cfg, BbsOutputOf(run), run.bbs.mail, run.bbs.users,
                       MailConferencePath(run.bbs.wildcat), MessageBuffer(run)));
}

}  // namespace door
