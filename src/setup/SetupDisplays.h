#pragma once
// What the setup form asks of the display system: the displays (the game's adapters),
// their modes and the anti-aliasing sample counts the graphics driver accepts. An
// interface so the form's rules can be tried on a made-up set of displays.
#include <cstdint>
#include <string>
#include <vector>

namespace setup {

struct TDisplayMode {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t RefreshRate = 0;
  int32_t Format = 0;  // the record's format code (22 for 32-bit colour)
};

class ISetupDisplays {
 public:
  virtual ~ISetupDisplays() = default;
  // False when the display system cannot be opened or lists no display.
  virtual bool Available() = 0;
  virtual int AdapterCount() = 0;
  // Windows-1251 text; also what the game compares with its own adapters.
  virtual std::string AdapterDescription(int ordinal) = 0;
  // The 32-bit colour modes of the display, in the system's order.
  virtual std::vector<TDisplayMode> Modes(int ordinal) = 0;
  virtual bool MultiSampleSupported(int ordinal, int samples, bool windowed) = 0;
};

// The displays of this machine, from SDL2; sample counts are tried on hidden OpenGL windows.
class TSdlDisplays : public ISetupDisplays {
 public:
  TSdlDisplays();
  ~TSdlDisplays() override;
  TSdlDisplays(const TSdlDisplays&) = delete;
  TSdlDisplays& operator=(const TSdlDisplays&) = delete;

  bool Available() override;
  int AdapterCount() override;
  std::string AdapterDescription(int ordinal) override;
  std::vector<TDisplayMode> Modes(int ordinal) override;
  bool MultiSampleSupported(int ordinal, int samples, bool windowed) override;

 private:
  bool videoUp_ = false;
};

}  // namespace setup
