/*
 * Holds the one shared configuration, built on the first call.
 */
#include "common/config.h"

namespace rb {

RBCFGREC& TheConfig() {
  static RBCFGREC cfg;
  return cfg;
}

}  // namespace rb
