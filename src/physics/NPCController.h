#pragma once
// The commands a computer-flown object takes from tasks, scripts and AI models: fly to an
// object or a point, follow an object, stop. The physics unit's NPC component implements
// it; a unit hands it out through QueryInterface.
#include <string>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

// {3C5D7B1E-8A0F-4E61-9B2C-5F7A1D04C6E3}
constexpr GUID IID_INPCController = {0x3C5D7B1E, 0x8A0F, 0x4E61, {0x9B, 0x2C, 0x5F, 0x7A, 0x1D, 0x04, 0xC6, 0xE3}};

// What hears that a command is done: the task or AI object that gave it.
class IPhCommandEvent : public virtual IEngineObject {
 public:
  virtual void OnCommandDone() = 0;

 protected:
  ~IPhCommandEvent() = default;
};

class TBaseRenderUnit;

// The orders scripts and AI models give, in the interface's slot order; ships are named by
// the text their render unit is known by.
class INPCController : public virtual IEngineObject {
 public:
  // Flies to the ship named `objectName`; nothing when no ship has that name. The other
  // values come from the script command as it reads them and are not used.
  virtual void AIMoveToObj(const std::string& task, const std::string& a2, const std::string& a3,
                           const std::string& objectName, float v5, float v6, float v7, float v8, float v9) = 0;
  // Registers another unit as something to steer around, when its kind is one this unit avoids.
  virtual void AddDynamicObstacle(TBaseRenderUnit* unit) = 0;
  virtual void AIMoveToPoint(const D3DVECTOR& point, const D3DVECTOR* endDirection, const std::string& task,
                             float v1, float v2) = 0;
  virtual void AISetSpeed(float speed) = 0;
  // Follows the ship named `objectName`; nothing when no ship has that name.
  virtual void AIFollowToObj(const std::string& objectName, const std::string& task, float distance,
                             bool matchSpeed, int formationType) = 0;
  virtual void AIStop() = 0;
  virtual void AISetPosition(double x, double y, double z) = 0;
  virtual void AITeleportToPoint(const D3DMATRIX& m) = 0;

  // Flies to where the target render unit is; `event` hears when the order is done.
  virtual void MoveToObject(TEngineObject* target, IEngineObject* event) = 0;
  // Flies to the point; the end direction may be nil.
  virtual void MoveToPoint(const D3DVECTOR& point, const D3DVECTOR* endDirection, IEngineObject* event) = 0;
  // Follows the target render unit.
  virtual void DoFollowToObject(TEngineObject* target, bool matchSpeed, IEngineObject* event, int formationType,
                                float distance) = 0;
  // Brakes to a standstill.
  virtual void DoStop() = 0;

 protected:
  ~INPCController() = default;
};
