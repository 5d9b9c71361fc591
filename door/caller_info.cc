/*
 * Keeps the shared caller record, constructed empty on the first call.
 */
#include "door/caller_info.h"

namespace door {

CallerInfo& TheCaller() {
  static CallerInfo caller;
  return caller;
}

}  // namespace door
