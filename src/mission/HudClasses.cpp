// The in-flight display's node classes enter the registry through InitInterfaceGlobals,
// right after the hot-key node and in this order; none registers itself at program start,
// or the order would be the link order of the files.
#include "core/ClassManager.h"
#include "interface/IE_HudClasses.h"
#include "mission/HudBars.h"
#include "mission/HudLayer.h"
#include "mission/HudLists.h"
#include "mission/HudNoise.h"
#include "mission/HudPointer.h"
#include "mission/HudTimer.h"

namespace {

void RegisterHudClasses() {
  TClassRegistration<TGameTimer> timer("TGameTimer");
  TClassRegistration<TEnemyList> enemies("TEnemyList");
  TClassRegistration<TFriendList> friends("TFriendList");
  TClassRegistration<TTargetList> targets("TTargetList");
  TClassRegistration<TMissionList> missions("TMissionList");
  TClassRegistration<TMovingNode> movingNode("TMovingNode");
  TClassRegistration<TActiveHelperBar> bar("TActiveHelperBar");
  TClassRegistration<TAHObjParamBar> paramBar("TAHObjParamBar");
  TClassRegistration<TAHObjComplexParamBar> complexBar("TAHObjComplexParamBar");
  TClassRegistration<TAHSpeed> speed("TAHSpeed");
  TClassRegistration<TAHRange> range("TAHRange");
  TClassRegistration<TAHLayer> layer("TAHLayer");
  TClassRegistration<TNoiseGenerator> noise("TNoiseGenerator");
}

[[maybe_unused]] const bool hudClassesHooked = [] {
  SetHudClassRegistrar(&RegisterHudClasses);
  return true;
}();

}  // namespace
