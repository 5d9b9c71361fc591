// The intro dialogue every caller goes through before the callback: what
// will happen, the number the BBS will call, and the caller's confirmation
// or correction of it.  The run classifies and screens the confirmed number
// again (main_flow.h).
#pragma once
#include <string>
#include <string_view>

namespace door {

class Console;
struct CallerInfo;
struct Run;

inline constexpr std::size_t kMaxPhone = 20;  // a confirmed number is cut to this
inline constexpr std::string_view kPhoneMask = "(999)999-9999";

// Shows "[Y]es [N]o [Q]uit back to BBS : " and waits for Y, N or Q (upper-
// cased; other keys are echoed and erased).  When carrier drops first it
// returns the last character read, or 0 when nothing was.
char AnswerPrompt(Console& con);

// "5551234567" -> "555-123-4567": a dash before the 4th and before the 8th
// character; a shorter text gets its dashes at its end ("555" -> "555--").
std::string FormatPhone(std::string_view digits);

// The whole dialogue on ci's PHONENUM.  Returns the number to call: the one
// the caller confirmed, or the one typed in its place (cut to kMaxPhone); a
// quit ends the run through Shutdown.
[[nodiscard]] std::string IntroDialogue(Run& run, const CallerInfo& ci);

}  // namespace door
