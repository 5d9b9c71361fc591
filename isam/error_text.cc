/*
 * Turns an error number into words by one of two routes: numbers below the engine's range go to
 * the platform's DOS texts, the rest are looked up in a fixed table that also takes in the
 * rebuild's errors.
 */
#include "isam/error_text.h"

#include "isam/errors.h"
#include "isam/rebuild.h"
#include "platform/dos_error.h"

namespace isam {
namespace {

struct Meaning {
  uint16_t error;
  const char* words;
};

// Searched from the top, so the order is free and the first of two equal numbers would win.
// Numbers missing here, such as kNotOpen, give an empty string.
constexpr Meaning kMeanings[] = {
    {err::kPathNotFound, "path not found"},
    {err::kTooManyFiles, "no file handle left (too many open files)"},
    {err::kNotFound, "file not found"},
    {err::kBadHandle, "invalid file handle"},
    {err::kInvalidAccess, "access denied"},
    {err::kNoCache, "not enough memory for the page cache"},
    {err::kDamaged, "the file set is damaged or was not closed cleanly"},
    {err::kAlreadyOpen, "the file set is already open"},
    {err::kBadRecordLength, "a record length the file set cannot have"},
    {err::kTooManyKeys, "more keys than a file set can have"},
    {err::kReadPastEnd, "read past the end of a file"},
    {err::kShortWrite, "a write did not complete: the disk may be full"},
    {err::kCritical, "the drive reported a critical error"},
    {err::kBadPageSize, "an index page size that fits no key length"},
    {err::kDosOther, "a DOS error"},
    {err::kCommitFailed, "the file could not be committed to disk"},
    {err::kKeyExists, "the key is already in the index"},
    {err::kNoStation, "no station number 1 to 50"},
    {err::kOpenShared, "the dialog file cannot be reached or locked"},
    {kErrNoSavFile, "neither the data file nor the copy of an earlier rebuild is there"},
    {kErrRebuildMemory, "not enough memory for the rebuild"},
    {kErrRebuildLength, "a record length above 65535"},
};

// Numbers from here up are the engine's own; 9903 is looked up in the table, 3 goes to the DOS
// texts.
constexpr uint16_t kFirstEngineError = 9900;

}  // namespace

std::string ErrorMeaning(uint16_t error) {
  if (error < kFirstEngineError) {
    // The plain word "error" is taken as having no specific text, and the number is shown instead.
    const std::string words = plat::DosErrorText(error);
    return words == "error" ? "DOS error " + std::to_string(error) : words;
  }
  for (const Meaning& m : kMeanings)
    if (m.error == error) return m.words;
  return "";
}

}  // namespace isam
