// An owned host file descriptor (a line backend's socket, terminal or epoll
// set): closed when its owner goes or is given another, so that no path
// that ends early leaves one open and none is closed twice.  Move-only; an
// empty owner holds -1.
#pragma once
#include <unistd.h>

#include <utility>

namespace plat::line {

class FdOwner {
 public:
  FdOwner() = default;
  explicit FdOwner(int fd) : fd_(fd) {}
  ~FdOwner() { Reset(); }
  FdOwner(FdOwner&& o) noexcept : fd_(o.Release()) {}
  FdOwner& operator=(FdOwner&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;

  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Closes what is held and holds fd instead (-1: nothing).
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up unclosed; the caller closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace plat::line
