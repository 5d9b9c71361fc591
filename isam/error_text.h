// A few words for an engine error number (inside a Status), for the messages
// a sysop reads beside the number ("cannot open (engine error 9903: file not
// found)").  The numbers stay the message's own; the words only say what
// they mean.
#pragma once
#include <cstdint>
#include <string>

namespace isam {

// The meaning of error; "" for a number without words of its own.  A
// number below 9900 is a DOS error (a rebuild's file step reports those as
// they are) and gets the DOS words.
std::string ErrorMeaning(uint16_t error);

}  // namespace isam
