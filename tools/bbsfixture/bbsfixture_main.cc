// bbsfixture: lays down a BBS board's databases for a demo or a test node.
//
//   bbsfixture BOARD DIR [USER...]
//
// BOARD is WC2X, WC3X or PROBOARD (also PROBOAR, as RBCFG.XPT spells it;
// any case); DIR an existing directory; each USER is
// NAME[:LEVEL[:PHONE[:EXPIRE]]] (the first user of a Wildcat! 3.x board is
// its sysop).  Existing files of the same names are replaced.  Exit code 0
// when the board was written, 1 when a file could not be, 2 for usage.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "isam/engine.h"
#include "platform/ascii.h"
#include "tools/bbsfixture/bbs_fixture.h"

namespace {

constexpr const char* kUsage =
    "usage: bbsfixture BOARD DIR [USER...]\n"
    "  BOARD  WC2X, WC3X or PROBOARD (or PROBOAR, as RBCFG.XPT spells it)\n"
    "  USER   NAME[:LEVEL[:PHONE[:EXPIRE]]]  (WC3X: the first user is the sysop)\n";

bool Number(const std::string& s, uint16_t* v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && p == s.data() + s.size();
}

bool ParseUser(const std::string& arg, bbsfixture::User* u) {
  std::vector<std::string> parts(1);
  for (char c : arg) {
    if (c == ':') parts.emplace_back();
    else parts.back() += c;
  }
  if (parts[0].empty() || parts.size() > 4) return false;
  u->name = parts[0];
  if (parts.size() > 1 && !Number(parts[1], &u->level)) return false;
  if (parts.size() > 2) u->phone = parts[2];
  if (parts.size() > 3 && !Number(parts[3], &u->expire)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (rb::AnswerInfoRequest(args, "bbsfixture", kUsage)) return 0;
  if (args.size() < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string board = plat::AsciiUpper(args[1]);
  if (board == "PROBOAR") board = "PROBOARD";
  if (board != "WC2X" && board != "WC3X" && board != "PROBOARD") {
    std::fprintf(stderr, "bbsfixture: %s: not WC2X, WC3X or PROBOARD\n", args[1].c_str());
    return 2;
  }
  std::vector<bbsfixture::User> users;
  for (std::size_t i = 3; i < args.size(); ++i) {
    bbsfixture::User u;
    if (!ParseUser(args[i], &u)) {
      std::fprintf(stderr, "bbsfixture: %s: not NAME[:LEVEL[:PHONE[:EXPIRE]]]\n", args[i].c_str());
      return 2;
    }
    users.push_back(u);
  }
  isam::EngineStart();
  // Without a cache the first page the fixture needs fails with 10000.
  (void)isam::ReservePageCache(0);
  const std::string err = bbsfixture::LayDownBoard(board, args[2], users);
  if (!err.empty()) {
    std::fprintf(stderr, "bbsfixture: %s: %s\n", args[2].c_str(), err.c_str());
    return 1;
  }
  return 0;
}
