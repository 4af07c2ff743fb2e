#pragma once
// The system sound output as a file: the mixer's file-writing backend, set up as
// headphones (where the driver would turn its head-related filtering on by itself).
//
// A test runs the output in a child process (a death test of the "threadsafe" style,
// which starts the test program again): the mixer reads its settings once, when it
// starts, and the child ends with _exit as the game does, so the file is finished only
// when the output was closed explicitly. The child finds the folder of the parent
// through the environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

class WaveBackend {
 public:
  static constexpr const char* kFolderVariable = "VANTREL_TEST_WAVE_OUTPUT";

  WaveBackend() {
    if (const char* inherited = std::getenv(kFolderVariable)) {
      dir_ = inherited;
      return;
    }
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("vantrel_wave_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "alsoft.conf") << "[general]\ndrivers = wave\nstereo-mode = headphones\n[wave]\nfile = "
                                        << (dir_ / "out.wav").string() << "\n";
    setenv(kFolderVariable, dir_.c_str(), 1);
    owner_ = true;
  }
  ~WaveBackend() {
    if (!owner_) return;
    unsetenv(kFolderVariable);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  WaveBackend(const WaveBackend&) = delete;
  WaveBackend& operator=(const WaveBackend&) = delete;

  // In the child, before anything opens the mixer: the system output becomes the file.
  void Use() const {
    unsetenv("ALSOFT_DRIVERS");
    setenv("ALSOFT_CONF", (dir_ / "alsoft.conf").c_str(), 1);
  }

  // The file exists and its RIFF and data sizes were written for what it holds, which
  // the backend does when the output closes.
  ::testing::AssertionResult Finished() const {
    std::ifstream in(dir_ / "out.wav", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string f = ss.str();
    if (f.size() < 44 || f.compare(0, 4, "RIFF") != 0) return ::testing::AssertionFailure() << "no wave file";
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 | uint32_t(uint8_t(f[at + 2])) << 16 |
             uint32_t(uint8_t(f[at + 3])) << 24;
    };
    if (le32(4) != f.size() - 8)
      return ::testing::AssertionFailure() << "RIFF size " << le32(4) << " for a file of " << f.size() << " bytes";
    const size_t data = f.find("data", 12);
    if (data == std::string::npos || le32(data + 4) != f.size() - data - 8)
      return ::testing::AssertionFailure() << "the data chunk's size is not what the file holds";
    return ::testing::AssertionSuccess() << f.size() - data - 8 << " bytes of sound";
  }

 private:
  std::filesystem::path dir_;
  bool owner_ = false;
};
