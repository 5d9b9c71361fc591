// A bounded FIFO of bytes, the buffer between a host descriptor and a UART.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plat::line {

class ByteQueue {
 public:
  explicit ByteQueue(size_t capacity) : buf_(capacity) {}
  size_t size() const { return size_; }
  size_t room() const { return buf_.size() - size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == buf_.size(); }

  // Appends up to n bytes; returns how many fit.
  size_t Push(const uint8_t* p, size_t n) {
    size_t k = n < room() ? n : room();
    for (size_t i = 0; i < k; ++i) buf_[(head_ + size_ + i) % buf_.size()] = p[i];
    size_ += k;
    return k;
  }
  bool Push(uint8_t b) { return Push(&b, 1) == 1; }
  // Removes up to n bytes into p; returns the count.
  size_t Pop(uint8_t* p, size_t n) {
    size_t k = Peek(p, n);
    Drop(k);
    return k;
  }
  // Copies up to n bytes from the front without removing them.
  size_t Peek(uint8_t* p, size_t n) const {
    size_t k = n < size_ ? n : size_;
    for (size_t i = 0; i < k; ++i) p[i] = buf_[(head_ + i) % buf_.size()];
    return k;
  }
  void Drop(size_t n) {
    if (n > size_) n = size_;
    head_ = (head_ + n) % buf_.size();
    size_ -= n;
  }
  void Clear() { head_ = size_ = 0; }

 private:
  std::vector<uint8_t> buf_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace plat::line
