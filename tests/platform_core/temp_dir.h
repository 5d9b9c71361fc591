// Test helpers: a forked child whose exit status and output the test can
// inspect (the scratch directory and file helpers are the shared ones).
#pragma once
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace rbtest {

struct ChildResult {
  bool exited = false;  // else killed by a signal
  int code = 0;         // exit code, or the signal number
  std::string out;      // what the child wrote to its report fd
  std::string err;      // what it wrote to standard error
};

// Runs body in a forked child with report_fd open for writing (see Report).
// The child ends with _exit(0) when body returns.  If wait_for is not empty,
// go(pid) is called once the child has reported that many bytes (the parent
// blocks reading, never sleeps).
ChildResult RunChild(const std::function<void()>& body,
                     const std::function<void(int pid)>& go = nullptr, size_t wait_for = 0);
// Writes text to the report fd of the running child.
void Report(const std::string& text);

}  // namespace rbtest
