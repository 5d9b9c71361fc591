// A scratch directory that is the current directory for one test, and
// small file helpers for setting up and checking files in it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace rbtest {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    tmp_.emplace("cfgtest");
    dir_ = tmp_->path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    tmp_.reset();
  }

  static void WriteFile(const std::string& name, const std::string& bytes) {
    rbtest::WriteHostFile(name, bytes);
  }
  static std::string ReadFile(const std::string& name) { return rbtest::ReadHostFile(name); }
  static bool Exists(const std::string& name) { return rbtest::HostExists(name); }

  std::filesystem::path dir_;

 private:
  std::filesystem::path old_;
  std::optional<rbtest::TempDir> tmp_;
};

template <class Bytes>
std::string AsString(const Bytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace rbtest
