// What an engine operation returns: its status, the error number inside it
// (isam/errors.h; 0 = done), and the class that number falls in, which tells
// a caller what to do about it.
//
// Every operation of the engine's interface that can fail returns a Status;
// results come back through its reference parameters.  A Status is two
// bytes, passed in a register: returning it costs what setting a status word
// did.
#pragma once
#include <cstdint>

namespace isam {

// The classes of error numbers (ClassOf).  The numbers of each class are
// fixed: the BBS and the programs decide by them.
enum class ErrorClass : uint8_t {
  kNone = 0,        // no error
  kNotFound = 1,    // no such file, record or key
  kRetry = 2,       // a lock conflict or a passing condition: try again
  kRolledBack = 3,  // the operation failed and was taken back
  kFatal = 4,
  kOther = 99,  // a number of no class above
};

ErrorClass ClassOf(uint16_t error);

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr explicit Status(uint16_t error) : error_(error) {}

  constexpr bool Ok() const { return error_ == 0; }
  constexpr uint16_t Error() const { return error_; }
  ErrorClass Class() const { return ClassOf(error_); }

 private:
  uint16_t error_ = 0;
};

// True for a status worth trying again (class kRetry): another station
// holds a lock the step needs.  The test of a retried engine step
// (platform/retry.h).
inline bool IsConflict(Status s) { return s.Class() == ErrorClass::kRetry; }
// True for a status of class kNotFound: no such file, record or key (a
// lookup that ends the search, not a failure of the file).
inline bool IsNotFound(Status s) { return s.Class() == ErrorClass::kNotFound; }

}  // namespace isam
