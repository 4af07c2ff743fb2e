#pragma once
// Fixed-function fog of one drawable: the fog writes its render states into the owner's
// render-state lists, which the owner applies around its draw. Settings come from a
// section of an entry of the Lua table "mesh".
#include <string>

#include "render/RE_Interfaces.h"
#include "render/RE_NameInterface.h"

// {E9DD29D7-A864-49A6-936A-833D392F38A8}
constexpr GUID IID_IFogOperationsInterface = {0xE9DD29D7, 0xA864, 0x49A6, {0x93, 0x6A, 0x83, 0x3D, 0x39, 0x2F, 0x38, 0xA8}};

class IFogOperationsInterface : public virtual IEngineObject {
 public:
  virtual void Enable() = 0;
  virtual void Disable() = 0;
  // none -> linear -> exp -> exp2 -> none, then Enable.
  virtual void CycleMode() = 0;
  virtual void AddDensity(float delta) = 0;
  virtual void AddDistance(float delta) = 0;
  virtual void FogLoadFromLua(const std::string& meshName, const std::string& sectionName) = 0;
  virtual void DumpToLog() = 0;

 protected:
  ~IFogOperationsInterface() = default;
};

// D3DFOGMODE values.
constexpr DWORD kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3;

class FogClass : public TEngineObject, public IFogOperationsInterface {
 public:
  // A new fog is off: nothing is written into the lists before Enable.
  FogClass(IRenderStatesInterface* renderStates, INameInterface* owner);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  void Enable() override;
  void Disable() override;
  void CycleMode() override;
  void AddDensity(float delta) override;
  void AddDistance(float delta) override;
  void FogLoadFromLua(const std::string& meshName, const std::string& sectionName) override;
  void DumpToLog() override;

  // The line DumpToLog writes.
  std::string DumpText();
  // "fog" and the fog's identifier in hexadecimal: its entries in the owner's lists.
  const std::string& Tag() const { return tag_; }
  DWORD Mode() const { return mode_; }
  D3DCOLOR Colour() const { return colour_; }
  float Start() const { return start_; }
  float End() const { return end_; }
  float Density() const { return density_; }
  IRenderStatesInterface* RenderStates() const { return renderStates_; }

 private:
  std::string OwnerName();

  DWORD mode_ = kFogExp;
  D3DCOLOR colour_ = 0;
  float start_ = 0.0f;
  float end_ = 4050.0f;
  float density_ = 0.00006f;
  IRenderStatesInterface* renderStates_;
  INameInterface* owner_;
  std::string tag_;
};
