// The duplicate check against a real RBDATA: the gotcha path on both
// checks, reverification by name, and what the sysop sees meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "door/bbs/mail.h"
#include "door/bbs/user_db.h"
#include "door/bbs_ending.h"
#include "door/duplicate.h"
#include "isam/shared/shared.h"
#include "tools/bbsfixture/bbs_fixture.h"
#include "tests/door_logic/logic_fixture.h"
#include "tests/door_logic/rbdata_fixture.h"

namespace rbtest {
namespace {

// The first entry ends in a blank, which the screen does not keep, so ShowsRow trims before it
// compares. The empty entry is skipped by ShowsGotchaText because a blank row proves nothing. The
// last line carries the BOARDNAME set in LogicTest::SetUp.
const std::vector<std::string> kGotchaText = {
    "Sorry, the phone number that you are using is in use by ", "someone else on this BBS.", "",
    "Press Enter to return to The Test Board"};

class DuplicateTest : public LogicTest {
 protected:
  // Leaves John Smith at 913-555-1234 with two local area codes, 913 and 316, and an empty RBDATA.
  // Each test stores the numbers it needs before it calls Check.
  void SetUp() override {
    LogicTest::SetUp();
    cfg_.AREACODE[0].ACODE = "913";
    cfg_.AREACODE[1].ACODE = "316";
    rbdata_ = std::make_unique<TestRbdata>(dir_.path());
    run_.rbdata = rbdata_->set();
    // The user file the conflict path opens.
    cfg_.USERPATH = dir_.path();
    ASSERT_EQ(bbsfixture::CreateWildcat3Users(dir_ / "ALLUSERS", {}), "");
    ci_.USERNAME = "John Smith";
    ci_.PHONENUM = "913-555-1234";
  }
  // Locks go first and the run's handle is cleared before rbdata_ is reset, because that
  // destructor closes the file sets and would leave run_.rbdata pointing at a closed one. The base
  // class comes last, since it frees the work buffers and puts the old screen and clock back.
  void TearDown() override {
    (void)isam::UnlockAllFileSets();
    door::ResetBbsFiles(run_.bbs);
    run_.rbdata = nullptr;
    rbdata_.reset();
    LogicTest::TearDown();
  }
  // Queues the Enter before the call, as nobody can type while the check waits. What is left
  // afterwards tells the paths apart: KeyPressed() is false when the gotcha screen took the key
  // and true when the number was free. The result is true when the caller may go on.
  bool Check() {
    Type("\r");  // the Enter the gotcha screen waits for
    return door::DuplicateCheck(run_, ci_);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < plat::kScreenRows; ++r) rows.push_back(screen_.RowText(r));
    return rows;
  }
  // A row as it reads on the screen (the screen keeps no trailing blanks).
  bool ShowsRow(std::string text) const {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (const std::string& r : Rows())
      if (r == text) return true;
    return false;
  }
  bool ShowsGotchaText() const {
    for (const std::string& l : kGotchaText)
      if (!l.empty() && !ShowsRow(l)) return false;
    return true;
  }
  std::unique_ptr<TestRbdata> rbdata_;
};

// The full number matches on the first check. The log gets two lines, first the caller with the
// number tried, then the owner as stored.
TEST_F(DuplicateTest, NumberOfAnotherCallerIsAConflict) {
  rbdata_->Store("913-555-1234", "MARY JONES");
  EXPECT_FALSE(Check());
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "     John Smith attempted to use an existing Phone number 913-555-1234",
                       "     This Phone number belongs to MARY JONES : 913-555-1234"}));
  EXPECT_TRUE(ShowsGotchaText());
  EXPECT_FALSE(screen_.KeyPressed());
}

// The stored name differs from the caller's only in case, yet without REVERIFY the name does not
// matter and the number still counts as taken.
TEST_F(DuplicateTest, OwnNameIsStillAConflictOnAFirstVerification) {
  rbdata_->Store("913-555-1234", "JOHN SMITH");
  EXPECT_FALSE(Check());
  EXPECT_EQ(Log().size(), 2u);
}

// The number as typed is not stored, so the second check puts each local area code before 555-1234
// and finds 316-555-1234. Its log lines are worded differently from the first check's, so the log
// shows which of the two matched; the comparison is exact, spelling included.
TEST_F(DuplicateTest, SameSevenDigitsUnderAnotherLocalAreaCode) {
  rbdata_->Store("316-555-1234", "MARY JONES");
  EXPECT_FALSE(Check());
  EXPECT_TRUE(ShowsRow("Checking ... 913-555-1234"));
  EXPECT_TRUE(ShowsRow("Checking ... 316-555-1234 Found!!"));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "     John Smith attemped to use an existing Phonenumber 913-555-1234",
                       "     this phone number belongs to MARY JONES : 316-555-1234"}));
  EXPECT_TRUE(ShowsGotchaText());
}

// Follows the second check through the whole table: 555-9999 is tried under 913, 316, 91 and 785,
// and ABC gives no candidate.
TEST_F(DuplicateTest, FreeNumberIsCheckedUnderEveryNumericAreaCode) {
  cfg_.AREACODE[2].ACODE = "91";   // two digits: tried as they are
  cfg_.AREACODE[3].ACODE = "ABC";  // not a number: skipped
  // Row 10 lies beyond rows this test leaves alone, so the search must not stop at the first of
  // them.
  cfg_.AREACODE[10].ACODE = "785";
  rbdata_->Store("91-555-1234", "SOMEONE ELSE");  // a different number
  ci_.PHONENUM = "913-555-9999";
  EXPECT_TRUE(Check());
  EXPECT_TRUE(ShowsRow("Checking ... 913-555-9999"));
  EXPECT_TRUE(ShowsRow("Checking ... 316-555-9999"));
  EXPECT_TRUE(ShowsRow("Checking ... 91-555-9999"));
  EXPECT_TRUE(ShowsRow("Checking ... 785-555-9999"));
  EXPECT_FALSE(Local().find("ABC") != std::string::npos);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(screen_.KeyPressed()) << "nothing to wait for on a free number";
}

// The counterpart of the free-number test: here the seven digits agree too, so the candidate
// 91-555-1234 built from a two-digit row is a hit.
TEST_F(DuplicateTest, TwoDigitAreaCodeFindsItsCandidate) {
  cfg_.AREACODE[2].ACODE = "91";
  rbdata_->Store("91-555-1234", "MARY JONES");
  EXPECT_FALSE(Check());
  EXPECT_TRUE(ShowsRow("Checking ... 91-555-1234 Found!!"));
}

// With REVERIFY set, the stored JOHN SMITH matches the caller John Smith whatever the case. The
// check passes, and the two log lines record a reverification instead of a conflict.
TEST_F(DuplicateTest, ReverificationUnderTheSameNameInOtherCase) {
  ci_.REVERIFY = true;
  rbdata_->Store("913-555-1234", "JOHN SMITH");
  EXPECT_TRUE(Check());
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "     Phonenumber exists in Database, Processing Reverification",
                       "     PHONENUMBER = 913-555-1234 NAME = JOHN SMITH"}));
  EXPECT_FALSE(ShowsGotchaText());
}

// REVERIFY excuses only the owner of the number; any other name takes the ordinary conflict path
// with its two log lines and the gotcha screen.
TEST_F(DuplicateTest, ReverificationUnderAnotherName) {
  ci_.REVERIFY = true;
  rbdata_->Store("913-555-1234", "MARY JONES");
  EXPECT_FALSE(Check());
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_TRUE(ShowsGotchaText());
}

// 316-555-1234 would be a hit for the area code search, so passing here shows that a
// reverification skips it. The missing "Checking" rows confirm that.
TEST_F(DuplicateTest, ReverificationOfANumberNotStored) {
  ci_.REVERIFY = true;
  rbdata_->Store("316-555-1234", "MARY JONES");  // only the first check runs
  EXPECT_TRUE(Check());
  EXPECT_EQ(Log(), std::vector<std::string>{
                       "     Phone Number not in Database, Processing Reverification"});
  EXPECT_FALSE(Local().find("Checking") != std::string::npos);
}

// A GOTCHA.BBS in SCRPATH takes the place of the built-in lines, but the closing prompt with the
// board's name is still shown after it.
TEST_F(DuplicateTest, GotchaScreenFileReplacesTheBuiltInText) {
  dir_.Write("GOTCHA.BBS", "That number is taken, friend.\r\n");
  rbdata_->Store("913-555-1234", "MARY JONES");
  EXPECT_FALSE(Check());
  EXPECT_TRUE(ShowsRow("That number is taken, friend."));
  EXPECT_FALSE(ShowsRow(kGotchaText[0]));
  EXPECT_TRUE(ShowsRow("Press Enter to return to The Test Board"));
}

// With only the colour file present, a caller without colour gets neither that file nor the
// built-in text, just the prompt. The search for "IN USE" is case-sensitive, so the built-in "in
// use" could not satisfy it.
TEST_F(DuplicateTest, ColourScreenOnlyShowsNothingToAPlainCaller) {
  dir_.Write("GOTCHA.SCR", "\x1B[1;31mIN USE\r\n");
  ci_.COLOR = false;
  rbdata_->Store("913-555-1234", "MARY JONES");
  EXPECT_FALSE(Check());
  EXPECT_FALSE(Local().find("IN USE") != std::string::npos);
  EXPECT_FALSE(ShowsRow(kGotchaText[0]));
  EXPECT_TRUE(ShowsRow("Press Enter to return to The Test Board"));
}

// The conflict path opens the user file for the sysop's mail, which only a
// Wildcat! 3.x board gets: the other boards have no ALLUSERS, and their
// own user file is not needed.
TEST_F(DuplicateTest, ConflictOpensTheUserFileOnWildcat3Only) {
  // SetUp has created these files. With them gone, any attempt to open ALLUSERS would show "Unable
  // to find" on the screen.
  std::filesystem::remove(dir_ / "ALLUSERS.DAT");
  std::filesystem::remove(dir_ / "ALLUSERS.IX");
  rbdata_->Store("913-555-1234", "MARY JONES");
  for (const rb::BBSTYPE board : {rb::BBSTYPE::PROBOARD, rb::BBSTYPE::WC2X}) {
    SCOPED_TRACE(static_cast<int>(board));
    cfg_.BOARDTYPE = board;
    cfg_.GOTCHA_MSG = true;
    // The log file grows from one board to the next, so the two new lines are counted from here.
    const std::size_t logged = Log().size();
    EXPECT_FALSE(Check());
    EXPECT_EQ(Local().find("Unable to find"), std::string::npos) << Local();
    EXPECT_EQ(run_.bbs.users.fs, nullptr);
    EXPECT_EQ(Log().size(), logged + 2) << "the conflict's two lines and nothing else";
  }
  ASSERT_EQ(bbsfixture::CreateWildcat3Users(dir_ / "ALLUSERS", {}), "");
  cfg_.BOARDTYPE = rb::BBSTYPE::WC3X;
  // Even with the conflict mail switched off, a Wildcat! 3.x board has its user file opened.
  cfg_.GOTCHA_MSG = false;
  EXPECT_FALSE(Check());
  EXPECT_NE(run_.bbs.users.fs, nullptr) << "ALLUSERS opened and locked";
}

TEST_F(DuplicateTest, OddNumbersDoNotUpsetTheCheck) {
  // RBDATA is empty here, so none of these can be a conflict. An empty, one-character, overlong,
  // escape-sequence or bracketed number must simply come through as free.
  for (const char* phone : {"", "9", "913-555-1234-5678-9999", "\x1B[2J", "(913) 555 1234"}) {
    ci_.PHONENUM = phone;
    EXPECT_TRUE(Check()) << phone;
  }
}

}  // namespace
}  // namespace rbtest
