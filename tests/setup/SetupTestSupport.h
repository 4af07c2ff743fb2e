#pragma once
// Shared helpers of the setup tests: made-up displays, a form in a temporary folder, and
// localisation files written as the program reads them.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/text.h"
#include "setup/SetupDisplays.h"
#include "setup/SetupForm.h"
#include "support/TempDir.h"

// UTF-16LE bytes of UTF-8 text, as the localisation file holds them.
inline std::string Utf16Bytes(const std::string& utf8) {
  std::string out;
  for (char16_t u : plat::Utf8ToUtf16(utf8)) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  }
  return out;
}

// A localisation file of `count` lines "L0".."Ln" (line 19 "none"), each ending in CR LF.
inline std::string LocalFile(int count) {
  std::string text = "\xEF\xBB\xBF";  // BOM (U+FEFF in UTF-8)
  for (int i = 0; i < count; ++i) text += (i == 19 ? std::string("none") : "L" + std::to_string(i)) + "\r\n";
  return Utf16Bytes(text);
}

class FakeDisplays : public setup::ISetupDisplays {
 public:
  bool available = true;
  std::vector<std::string> names{"Card A", "Card B"};
  std::vector<std::vector<setup::TDisplayMode>> modes{
      {{640, 480, 60, 22}, {800, 600, 60, 22}, {1024, 768, 60, 22}, {1024, 768, 75, 22}, {1024, 768, 85, 22}, {1280, 1024, 60, 22}},
      {{1920, 1080, 60, 22}, {1024, 600, 60, 22}, {799, 600, 60, 22}}};
  std::vector<int> samples{2, 4, 8};
  std::vector<bool> windowedAsked;

  bool Available() override { return available; }
  int AdapterCount() override { return available ? int(names.size()) : 0; }
  std::string AdapterDescription(int i) override { return names.at(size_t(i)); }
  std::vector<setup::TDisplayMode> Modes(int i) override { return modes.at(size_t(i)); }
  bool MultiSampleSupported(int, int t, bool windowed) override {
    windowedAsked.push_back(windowed);
    for (int s : samples)
      if (s == t) return true;
    return false;
  }
};

// A form whose current folder is a fresh temporary folder holding a complete setup.xls.
struct FormFixture {
  TempDir dir;
  FakeDisplays displays;
  std::vector<std::string> boxes;
  std::vector<std::string> started;
  bool startSucceeds = true;

  FormFixture() { dir.Write("data/local/setup.xls", LocalFile(20)); }

  setup::TFormEnv Env(bool hasArgs = false) {
    setup::TFormEnv env;
    env.WorkFolder = dir.str();
    env.ProgramFolder = dir.str() + "/prog";
    env.HasArguments = hasArgs;
    env.ShowError = [this](const std::string& text) { boxes.push_back(text); };
    env.StartProgram = [this](const std::string& folder, const std::string& name) {
      started.push_back(folder + "|" + name);
      return startSucceeds;
    };
    return env;
  }

  void WriteConfig(const TSetupConfig& c) { dir.Write("config.bin", std::string(reinterpret_cast<const char*>(&c), sizeof c)); }
  TSetupConfig ReadConfig() {
    TSetupConfig c{};
    std::string bytes = dir.Read("config.bin");
    if (bytes.size() == sizeof c) std::memcpy(&c, bytes.data(), sizeof c);
    return c;
  }
};
