#pragma once
// The game-side questions about a render unit: the ship it belongs to, the mounting slots
// of its model, the model file it was built from, and the defect effect of its hull. A
// component of the unit.
#include <cstdint>
#include <string>

#include "render/RE_Updaters.h"

class CMTreeClass;
class TBaseRenderUnit;
class IEllipsoidShield;
class IColliseDetect;
class CollDetectorClass;
class IShipsOps;
class ITargetOps;
class RayOpsClass;
class ShipsOpsClass;
class TargetOpsClass;
class BaseAIUnitClass;

// {6321C7A3-47A9-497A-8BF2-CFC851B2ACDD}
constexpr GUID IID_ICMTreeInfo = {0x6321C7A3, 0x47A9, 0x497A, {0x8B, 0xF2, 0xCF, 0xC8, 0x51, 0xB2, 0xAC, 0xDD}};
// {D36C21B0-F0F6-4E85-B561-8FCE4011C005}
constexpr GUID IID_IDefectFXInit = {0xD36C21B0, 0xF0F6, 0x4E85, {0xB5, 0x61, 0x8F, 0xCE, 0x40, 0x11, 0xC0, 0x05}};
// {EB66FA2B-ABF5-42A7-82D7-C5A5827CE5F8}
constexpr GUID IID_IDefectFX = {0xEB66FA2B, 0xABF5, 0x42A7, {0x82, 0xD7, 0xC5, 0xA5, 0x82, 0x7C, 0xE5, 0xF8}};
// {DD653B72-BD60-4D51-B679-46E88A2071B8}
constexpr GUID IID_IGameInterface = {0xDD653B72, 0xBD60, 0x4D51, {0xB6, 0x79, 0x46, 0xE8, 0x8A, 0x20, 0x71, 0xB8}};
// {D6B4BADD-7F1A-4FDA-A4CF-04B5E6A5D200}
constexpr GUID IID_IGameRaysInit = {0xD6B4BADD, 0x7F1A, 0x4FDA, {0xA4, 0xCF, 0x04, 0xB5, 0xE6, 0xA5, 0xD2, 0x00}};
// {F630CB86-B9AB-4052-87C5-ACB6CFF88F48}
constexpr GUID IID_IGameRaysController = {
    0xF630CB86, 0xB9AB, 0x4052, {0x87, 0xC5, 0xAC, 0xB6, 0xCF, 0xF8, 0x8F, 0x48}};

class ICMTreeInfo : public virtual IEngineObject {
 public:
  virtual void SetCMTree(CMTreeClass* tree) = 0;
  virtual CMTreeClass* GetCMTree() = 0;

 protected:
  ~ICMTreeInfo() = default;
};

class IDefectFXInit : public virtual IEngineObject {
 public:
  virtual void SetDefectFX(TBaseRenderUnit* templ) = 0;

 protected:
  ~IDefectFXInit() = default;
};

class IDefectFX : public virtual IEngineObject {
 public:
  virtual TBaseRenderUnit* GetDefectFX() = 0;

 protected:
  ~IDefectFX() = default;
};

class IGameInterface : public virtual IEngineObject {
 public:
  // The nearest ship among the unit's ancestors, else the unit when it is a ship.
  virtual bool GetParentShip(TBaseRenderUnit*& ship) = 0;
  // A mounting slot under the unit at the model object named `slotName`.
  virtual bool AttachSlot(const std::string& cmPath, const std::string& slotName, TBaseRenderUnit*& slot) = 0;
  virtual bool AttachSlot2(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot) = 0;
  // True at most once every quarter of a second.
  virtual bool IntervalElapsed() = 0;
  virtual void GetFileName(std::string& out) = 0;
  // Made on the first request: the ship list with the unit as root, the shield on the
  // unit, the lead-point helper of the unit as a target.
  virtual IShipsOps* GetShipsOps() = 0;
  virtual IEllipsoidShield* GetEllipsoidShield() = 0;
  // The unit's collision detector, made on the first request.
  virtual IColliseDetect* GetCollDetector() = 0;
  virtual bool HasCollDetector() = 0;
  virtual ITargetOps* GetTargetOps() = 0;
  // A copy for another unit: the shield (copied) and the model tree only.
  virtual IGameInterface* CreateCopy(TBaseRenderUnit* unit) = 0;

 protected:
  ~IGameInterface() = default;
};

// The physics unit of the ship a mounted part (gun, wing) sits on; false when the part is
// on no ship. A part whose game interface is missing is reported as `who`.GetBPU.
bool MountedPartShipBPU(TBaseRenderUnit* part, const char* who, BaseAIUnitClass*& out);

class GameOpsClass : public ClamClass, public ICMTreeInfo, public IDefectFXInit, public IDefectFX, public IGameInterface {
 public:
  explicit GameOpsClass(TBaseRenderUnit* unit);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  void SetCMTree(CMTreeClass* tree) override { cmTree_ = tree; }
  CMTreeClass* GetCMTree() override { return cmTree_; }
  void SetDefectFX(TBaseRenderUnit* templ) override { defectFX_ = templ; }
  TBaseRenderUnit* GetDefectFX() override { return defectFX_; }

  bool GetParentShip(TBaseRenderUnit*& ship) override;
  bool AttachSlot(const std::string& cmPath, const std::string& slotName, TBaseRenderUnit*& slot) override;
  bool AttachSlot2(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot) override;
  bool IntervalElapsed() override;
  void GetFileName(std::string& out) override;
  IShipsOps* GetShipsOps() override;
  IEllipsoidShield* GetEllipsoidShield() override;
  IColliseDetect* GetCollDetector() override;
  bool HasCollDetector() override { return collDetector_ != nullptr; }
  ITargetOps* GetTargetOps() override;
  IGameInterface* CreateCopy(TBaseRenderUnit* unit) override;

  TBaseRenderUnit* Unit() const { return unit_; }

 protected:
  ~GameOpsClass() override = default;

 private:
  bool MakeSlot(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot, const char* prefix);

  TBaseRenderUnit* unit_;
  ShipsOpsClass* shipsOps_ = nullptr;
  int64_t lastTime_ = 0;
  // No answer yet: the first IntervalElapsed is true whatever the clock reads.
  bool answered_ = false;
  TargetOpsClass* targetOps_ = nullptr;
  CollDetectorClass* collDetector_ = nullptr;
  IEllipsoidShield* shield_ = nullptr;
  TBaseRenderUnit* defectFX_ = nullptr;
  RayOpsClass* rayOps_ = nullptr;
  CMTreeClass* cmTree_ = nullptr;
};
