// The bridge's neighbours on this host: the emulator's soft modem over
// TCP, the door as a child program, and the door's serial port as an
// RFC 2217 server.
#pragma once
#include <memory>
#include <string>

#include "platform/line/phone_line.h"
#include "platform/line/rfc2217_server.h"
#include "platform/process_child.h"
#include "tools/rbnode/node_bridge.h"

namespace rbnode {

// The board's soft modem at HOST:PORT (the emulator's listen port).
class SoftModemLine final : public BoardLine {
 public:
  explicit SoftModemLine(std::string address) : address_(std::move(address)) {}
  void Open() override;
  State Progress() override;
  std::string Problem() const override { return problem_; }
  size_t Read(uint8_t* p, size_t max) override;
  size_t Write(const uint8_t* p, size_t n) override;
  void Close() override;

  int Fd() const { return phone_.Fd(); }
  void PollConnection() { phone_.Poll(); }

 private:
  std::string address_;
  plat::line::PhoneLine phone_;
  bool opened_ = false;
  std::string problem_;
};

// The door program, started in the node directory with every COM port of
// its (RB_COM1 .. RB_COM4) on the bridge's RFC 2217 port.  Its standard
// output is its local screen (the stream screen's transcript), its
// standard input its keyboard.
class ChildDoor final : public DoorProgram {
 public:
  ChildDoor(std::string program, std::string nodeDir)
      : program_(std::move(program)), nodeDir_(std::move(nodeDir)) {}
  void SetPort(uint16_t port) { port_ = port; }  // the bridge's RFC 2217 port
  bool Start(const std::vector<std::string>& args, std::string* error) override;
  size_t ReadScreen(uint8_t* p, size_t max) override;
  void Key(uint8_t key) override;
  bool Ended(plat::ChildEnd* end) override;

  int Fd() const { return child_ ? child_->OutputFd() : -1; }
  void Stop();  // rbnode is ending: so is the door

 private:
  void FlushKeys();

  std::string program_, nodeDir_;
  uint16_t port_ = 0;
  std::unique_ptr<plat::ChildProgram> child_;
  std::string keys_;
};

// The server is attached once made (it serves the bridge, which needs this
// port first).
class ServerDoorPort final : public DoorPort {
 public:
  void Attach(plat::line::Rfc2217Server* s) { server_ = s; }
  bool Held() const override { return server_ != nullptr && server_->Connected(); }
  size_t Room() const override { return server_ != nullptr ? server_->Room() : 0; }
  void Send(const uint8_t* p, size_t n) override {
    if (server_ != nullptr) server_->ToClient(p, n);
  }
  void ModemState(uint8_t msr) override {
    if (server_ != nullptr) server_->ModemState(msr);
  }

 private:
  plat::line::Rfc2217Server* server_ = nullptr;
};

}  // namespace rbnode
