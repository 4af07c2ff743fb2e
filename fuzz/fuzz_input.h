#pragma once
// What the file-reading harnesses share: the readers open files by name, so each input
// becomes a file in a folder of this run (removed at the end), and fatal reports go to a
// sink that only takes them: for a broken file a report is an answer, not a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/EngineError.h"

namespace fuzzinput {

class QuietSink : public IErrorSink {
 public:
  void ReleaseRenderDevice() override {}
  void ShowBox(const std::string&, const std::string&, UINT) override {}
  void Shutdown() override {}
  void EndProcess(int) override {}
};

inline const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/vantrel_fuzz_XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    return std::string(name);
  }();
  // Registered after the name was made, so it runs before the name is destroyed.
  static const bool removed = [] {
    return std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }) == 0;
  }();
  (void)removed;
  return folder;
}

// Installs the quiet sink and writes the input to `fileName` in the run's folder.
inline std::string WriteInput(const uint8_t* data, size_t size, const char* fileName) {
  static QuietSink sink;
  SetErrorSink(&sink);
  const std::string path = Folder() + "/" + fileName;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace fuzzinput
