#pragma once
// The base of every visual effect. Effects are data: each entry of the Lua table "fx"
// becomes one template unit, never drawn or ticked, and what shows on screen are copies
// of templates made under a parent unit.
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_Updaters.h"
#include "scene/BaseRenderUnit.h"

class ITeskTexture;
class IDynamicTargetPosition;
class EventConditionManagerClass;

// {9488CE6C-FBAA-40F4-B489-07ECEB260222}
constexpr GUID IID_IFXShooter = {0x9488CE6C, 0xFBAA, 0x40F4, {0xB4, 0x89, 0x07, 0xEC, 0xEB, 0x26, 0x02, 0x22}};
// {BE8EE5AD-580A-4739-BAB2-D07153E69E4C}
constexpr GUID IID_IFXHitEffects = {0xBE8EE5AD, 0x580A, 0x4739, {0xBA, 0xB2, 0xD0, 0x71, 0x53, 0xE6, 0x9E, 0x4C}};

// The ship an effect was fired by.
class IFXShooter : public virtual IEngineObject {
 public:
  virtual bool GetShooter(TBaseRenderUnit*& unit) = 0;

 protected:
  ~IFXShooter() = default;
};

// What a spawner tells the copy it makes about where it goes. Each effect kind reads its
// own group; everything not set stays zero.
struct FXDescrStruct {
  // beam
  D3DVECTOR LaserFrom{}, LaserTo{};
  std::string LaserFromHelper, LaserToHelper;
  TBaseRenderUnit* LaserObjFromBRU = nullptr;
  TBaseRenderUnit* LaserObjToBRU = nullptr;
  // portal
  D3DVECTOR PortalPosition{};
  D3DMATRIX PortalMatrix{};
  // burst
  D3DVECTOR BurstPosition{};
  TBaseRenderUnit* BurstTargetBRU = nullptr;
  std::string BurstTargetHelper;
  IDynamicTargetPosition* BurstInitiator = nullptr;
  // particle
  D3DVECTOR ParticlePosition{};
  // shield flash
  TBaseRenderUnit* ShieldBRU = nullptr;
  IEngineObject* ShieldBRUSpawner = nullptr;
  // sound
  IEngineObject* SoundTargetBRU = nullptr;
  IDynamicTargetPosition* SoundCarrier = nullptr;
  // jet
  TBaseRenderUnit* JetBRU = nullptr;
  // glow
  TBaseRenderUnit* GlowTargetBRU = nullptr;
  IEngineObject* GlowColorSource = nullptr;
  // sphere
  TBaseRenderUnit* SphereBRU = nullptr;
  float SphereRadius = 0;
  float SphereScale = 0;
  D3DCOLOR SphereColor = 0;
  float SphereOpacity = 0;
  // smoke
  D3DVECTOR SmokePosition{};
  TBaseRenderUnit* SmokeTargetBRU = nullptr;
  std::string SmokeTargetHelper;
  IDynamicTargetPosition* SmokeCarrier = nullptr;
  // mesh
  TBaseRenderUnit* MeshTargetBRU = nullptr;
  TBaseRenderUnit* MeshDestBRU = nullptr;
  std::string MeshTargetHelper;
  uint8_t MeshAimOnce = 0;
};

// A sound an effect plays: the id of an "fx" entry of type "sound" and, once looked up,
// its template.
struct FXSoundEntry {
  std::string name;
  TBaseRenderUnit* templ = nullptr;
};

class FXBaseClass : public TBaseRenderUnit, public IFXShooter, public IUpdatableInterface {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXBaseClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Init(TBaseRenderUnit* parent) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  // --- effect operations ---
  virtual void SpawnSounds(TBaseRenderUnit* parent, FXDescrStruct* record);
  // Reads the keys every effect has; subclasses read their own after it.
  virtual void CreateFromLua(const std::string& id);
  // Run by the updater manager for effects registered there.
  void _Tick(float) override {}
  virtual void AfterTick() {}
  void _AfterTick() override { AfterTick(); }
  TEngineObject* _GetSelf() override { return this; }
  virtual void SetHitFX1(TBaseRenderUnit* templ) { hitFX1_ = templ; }
  virtual void SetHitFX2(TBaseRenderUnit* templ) { hitFX2_ = templ; }
  virtual void SetHitFX3(TBaseRenderUnit* templ) { hitFX3_ = templ; }
  virtual void SetHitFXs(TBaseRenderUnit* t1, TBaseRenderUnit* t2, TBaseRenderUnit* t3) {
    SetHitFX1(t1);
    SetHitFX2(t2);
    SetHitFX3(t3);
  }
  virtual void LinkTemplates() {}

  bool GetShooter(TBaseRenderUnit*& unit) override;
  // The effect follows the ship that fired it.
  void SetShooter(TBaseRenderUnit* unit);
  IDynamicTargetPosition* ShooterPosition() const { return shooter_; }

  void SetTexture(const std::string& fileName);
  void SetTextureObject(ITeskTexture* texture) { texture_ = texture; }
  ITeskTexture* GetTexture() const { return texture_; }
  void AddSound(const std::string& name);
  // The sound list, shared by a template and its copies; nullptr when none.
  const std::vector<FXSoundEntry>* Sounds() const { return sounds_.get(); }
  TBaseRenderUnit* HitFX1() const { return hitFX1_; }
  TBaseRenderUnit* HitFX2() const { return hitFX2_; }
  TBaseRenderUnit* HitFX3() const { return hitFX3_; }

  // left / total: 1 when a life has just begun, 0 at its end.
  static float LifeFraction(float total, float left);

  // The template spawned at the target through the text list of FXSpawn; nil, and
  // nothing spawned, with reduced effects. `destination` fills the list's last item.
  static TBaseRenderUnit* SpawnAt(TBaseRenderUnit* templ, TBaseRenderUnit* target, intptr_t destination);
  // Made on the first call; ends with the effect.
  EventConditionManagerClass* GetEventConditions();
  EventConditionManagerClass* EventConditions() const { return eventConditions_.get(); }

 protected:
  friend class TBaseRenderUnit;
  FXBaseClass();
  ~FXBaseClass() override;

 private:
  IDynamicTargetPosition* shooter_ = nullptr;
  std::shared_ptr<std::vector<FXSoundEntry>> sounds_;
  TBaseRenderUnit* hitFX3_ = nullptr;
  TBaseRenderUnit* hitFX1_ = nullptr;
  TBaseRenderUnit* hitFX2_ = nullptr;
  ITeskTexture* texture_ = nullptr;
  std::unique_ptr<EventConditionManagerClass> eventConditions_;
};

// The jet templates ("nozzlejet" entries), read by the nozzles; nil before the loader.
extern std::vector<TBaseRenderUnit*>* FXJetTemplates;

// Makes the template of an "fx" entry of one type, before it reads its entry; nullptr
// makes nothing.
using FXTemplateFactory = TBaseRenderUnit* (*)();
// Effect classes name the types they make; a later registration of a type replaces it.
void RegisterFXType(const std::string& type, FXTemplateFactory factory);

// Turns every entry of the Lua table "fx" into a template: particles first, so that the
// effects naming particles find them, then every other type. Templates of earlier calls
// stay in the lists, before the new ones.
void LoadFXTemplates();
// Counts the calls of LoadFXTemplates: what is found missing after one load is told once.
uint32_t FXTemplatesLoadCount();
// The effect template a handle (a live-object id) names, or nullptr: a live unit of the
// scene is no template.
TBaseRenderUnit* FXTemplateByHandle(int32_t handle);

// A line for the engine log about effect data the engine worked around.
void FXLog(const std::string& line);

// Whether the ini setting for poor effects is on.
bool PoorFX();

// Where the unit is now: its local matrix through its parents' up to the top, as the next
// scene walk will place it. A unit's stored world matrix is the last walk's; a gun mounted
// (or moved by its flight) since then still has its old place there, or none at all (the
// origin) before its first walk, and an effect fixed in the world at its spawn would keep it.
D3DVECTOR FXCurrentWorldPosition(TBaseRenderUnit* unit);
