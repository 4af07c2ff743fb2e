#pragma once
// The helper interfaces of render units: named attachment points (IHelpers) and the
// universal points of a model (IUHelpers).
#include <cstdint>
#include <string>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

class CMTreeClass;
class TBaseRenderUnit;

// {475A9453-242D-4BDD-AA92-EC617345A4DA}
constexpr GUID IID_IHelpers = {0x475A9453, 0x242D, 0x4BDD, {0xAA, 0x92, 0xEC, 0x61, 0x73, 0x45, 0xA4, 0xDA}};

class IHelpers : public virtual IEngineObject {
 public:
  // The first helper of that name, ignoring case; false and nil when none.
  virtual bool GetHelper(const std::string& name, TBaseRenderUnit*& helper) = 0;
  // A new helper at a position in the owner's model space.
  virtual TBaseRenderUnit* AddHelper(const std::string& name, const D3DVECTOR& position) = 0;
  // The world position of the named helper.
  virtual void GetWHelper(const std::string& name, D3DVECTOR& position) = 0;
  // One helper per helper record of the model, in order, each playing its track.
  virtual void AddHelpersFromCM(CMTreeClass* tree) = 0;
  // Kills the named helper; it is no longer found from now on.
  virtual void RemoveHelper(const std::string& name) = 0;
  // A lamp "hl0", "hl1", ... at every helper, glowing at `size`.
  virtual void ShowHelpers(float size) = 0;

 protected:
  ~IHelpers() = default;
};

// {07A05A61-F546-4C47-B963-2FF27E27E2D4}
constexpr GUID IID_IUHelpers = {0x07A05A61, 0xF546, 0x4C47, {0xB9, 0x63, 0x2F, 0xF2, 0x7E, 0x27, 0xE2, 0xD4}};

class IUHelpers : public virtual IEngineObject {
 public:
  virtual bool GetUHelper(const std::string& name, TBaseRenderUnit*& helper) = 0;
  virtual bool GetUHelperByIndex(int32_t index, TBaseRenderUnit*& helper) = 0;
  virtual TBaseRenderUnit* AddUHelper(const std::string& name, const D3DVECTOR& position, float value) = 0;
  // One helper per universal-helper record of the model, in order, with its matrix.
  virtual void AddUHelpersFromCM(CMTreeClass* tree) = 0;
  // Kills the helper the reference names when it is one of the container's; the
  // reference is cleared either way.
  virtual bool RemoveUHelper(TBaseRenderUnit*& helper) = 0;
  virtual void GetWUHelper(const std::string& name, D3DVECTOR& position) = 0;
  virtual void RemoveUHelperByName(const std::string& name) = 0;

 protected:
  ~IUHelpers() = default;
};

