#pragma once
// A drawable's name, as messages and dumps print it (render objects and render units).
#include <string>

#include "core/EngineObject.h"

// {C64AB652-663C-4B4F-81E4-FE6531ED07CC}
constexpr GUID IID_INameInterface = {0xC64AB652, 0x663C, 0x4B4F, {0x81, 0xE4, 0xFE, 0x65, 0x31, 0xED, 0x07, 0xCC}};

class INameInterface : public virtual IEngineObject {
 public:
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;

 protected:
  ~INameInterface() = default;
};
