#pragma once
// The ray groups of a ship: named groups of ray emitters (the cannons the ship builder
// makes from the mesh entry's "rays"), switched on and off a whole group at a time. A
// component of the ship's game operations.
#include <string>
#include <vector>

#include "render/RE_Updaters.h"
#include "scene/GameOps.h"

class TBaseRenderUnit;

class IGameRaysInit : public virtual IEngineObject {
 public:
  virtual void AddRay(const std::string& group, TBaseRenderUnit* unit) = 0;
  virtual void AddGroup(const std::string& group) = 0;

 protected:
  ~IGameRaysInit() = default;
};

class IGameRaysController : public virtual IEngineObject {
 public:
  virtual void EnableRay(const std::string& group, bool on) = 0;

 protected:
  ~IGameRaysController() = default;
};

class RayGroupClass : public ClamClass {
 public:
  RayGroupClass(IEngineObject* rayOps, const std::string& name) : ClamClass(rayOps), name_(name) {}
  const std::string& Name() const { return name_; }
  // The unit and the group each hear when the other goes.
  void AddRay(TBaseRenderUnit* unit);
  void EnableRay(bool on);
  const std::vector<TBaseRenderUnit*>& Units() const { return units_; }
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

 protected:
  ~RayGroupClass() override = default;

 private:
  std::string name_;
  std::vector<TBaseRenderUnit*> units_;
};

class RayOpsClass : public ClamClass, public IGameRaysInit, public IGameRaysController {
 public:
  explicit RayOpsClass(IEngineObject* gameOps) : ClamClass(gameOps) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  void AddRay(const std::string& group, TBaseRenderUnit* unit) override;
  void AddGroup(const std::string& group) override;
  void EnableRay(const std::string& group, bool on) override;
  // Names compare ignoring case.
  RayGroupClass* GetGroup(const std::string& name) const;
  size_t GroupCount() const { return groups_.size(); }

 protected:
  ~RayOpsClass() override = default;

 private:
  std::vector<RayGroupClass*> groups_;
};
