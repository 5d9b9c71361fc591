// A program in a real terminal: one tmux pane of a given size on a tmux
// server of its own (its socket in the test's directory), driven with
// send-keys and read with capture-pane.  The pane's output is copied into
// a FIFO, so a wait for the screen blocks on it between captures.
#pragma once
#include <string>

namespace rbtest {

// Whether tmux is installed.
bool HaveTmux();

class TmuxPane {
 public:
  // Starts a pane of rows x cols in dir running the shell command line
  // command; the pane stays after it so its last screen can be read.
  TmuxPane(const std::string& dir, int rows, int cols, const std::string& command);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // A tmux command on this server (the pane is target 0); what it said.
  std::string Run(const std::string& args);
  // Keys by tmux's names ("Enter", "C-j", "M-a"), or text as it is.
  void Keys(const std::string& keys);
  void Literal(const std::string& text);
  // The pane's text, rows joined by '\n'.
  std::string Screen();
  // Waits until the screen holds text (on row `row` when given, 1-based)
  // or guardMs pass; the last screen seen goes to *last when given.
  bool WaitFor(const std::string& text, int guardMs = 20000, int row = 0,
               std::string* last = nullptr);

 private:
  std::string tmux_;  // the client command on this server
  std::string fifo_;
  int fd_ = -1;
};

// Row r (1-based) of a captured screen.
std::string Row(const std::string& screen, int r);

}  // namespace rbtest
