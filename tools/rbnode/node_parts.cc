/*
 * Carries bytes between the bridge and its two neighbours, a dialled connection to the emulator
 * and a door run as a child process. Open or Start comes first; before it, reads give 0 bytes.
 * Keys wait in a queue that each key and each screen read try to empty.
 */
#include "tools/rbnode/node_parts.h"

#include <csignal>

namespace rbnode {
namespace {
constexpr int kDoorStopGraceMs = 3000;
constexpr int kComPorts = 4;
}  // namespace

// DOSBox's soft modem takes the connection itself as the call (it rings the
// board at once) and sends nothing until the board talks: no answer to wait
// for.
void SoftModemLine::Open() {
  problem_.clear();
  opened_ = phone_.Dial(address_, false, &problem_);
}

BoardLine::State SoftModemLine::Progress() {
  using Dial = plat::line::PhoneLine::DialProgress;
  // After a dial that failed at once, problem_ keeps whatever text Dial gave.
  if (!opened_) return State::kFailed;
  if (phone_.InCall()) return phone_.FarEndGone() ? State::kGone : State::kUp;
  switch (phone_.Progress()) {
    case Dial::kConnecting:
    case Dial::kRinging:
      return State::kConnecting;
    case Dial::kAnswered:
      return State::kGone;  // was up, and has been hung up
    case Dial::kNone:
    case Dial::kRefused:
    case Dial::kBusy:
      break;
  }
  problem_ = "cannot connect to " + address_ + " (is the emulator running?)";
  return State::kFailed;
}

size_t SoftModemLine::Read(uint8_t* p, size_t max) { return opened_ ? phone_.Read(p, max) : 0; }

size_t SoftModemLine::Write(const uint8_t* p, size_t n) {
  return opened_ && phone_.InCall() ? phone_.Write(p, n) : 0;
}

void SoftModemLine::Close() {
  phone_.HangUp();
  opened_ = false;
}

bool ChildDoor::Start(const std::vector<std::string>& args, std::string* error) {
  plat::ChildSpec spec;
  spec.program = program_;
  spec.args = args;
  spec.dir = nodeDir_;
  for (int n = 1; n <= kComPorts; ++n) {
    // All four names lead to one port, which SetPort must have set by now.
    spec.env.emplace_back("RB_COM" + std::to_string(n), "rfc2217:127.0.0.1:" + std::to_string(port_));
  }
  // Keys left from an earlier run must not reach the new program.
  keys_.clear();
  child_ = std::make_unique<plat::ChildProgram>();
  if (child_->Start(spec, error)) return true;
  child_.reset();
  return false;
}

size_t ChildDoor::ReadScreen(uint8_t* p, size_t max) {
  FlushKeys();
  return child_ ? child_->ReadOutput(p, max) : 0;
}

void ChildDoor::Key(uint8_t key) {
  keys_.push_back(static_cast<char>(key));
  FlushKeys();
}

void ChildDoor::FlushKeys() {
  if (!child_ || keys_.empty()) return;
  // WriteInput may take only part: of 5 waiting keys with 3 taken, the last 2 stay in order for
  // the next try.
  keys_.erase(0, child_->WriteInput(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size()));
}

bool ChildDoor::Ended(plat::ChildEnd* end) {
  // An exit alone is not enough: output still open may hold text to read.
  return child_ && child_->OutputEnded() && child_->Ended(end);
}

void ChildDoor::Stop() {
  if (child_) child_->Stop(kDoorStopGraceMs);
}

}  // namespace rbnode
