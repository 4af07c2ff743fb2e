// The node classes scripts create by name: the interface globals enter the hot-key node and
// the in-flight display's thirteen in one fixed order, ahead of the other interface nodes;
// the registry's numbers are what stored data keeps, so the order and its stability matter.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/ClassManager.h"
#include "core/EngineObject.h"
#include "game/GameFixture.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_Nodes.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/HudBars.h"
#include "mission/HudLayer.h"
#include "mission/HudLists.h"
#include "mission/HudNoise.h"
#include "mission/HudPointer.h"
#include "mission/HudTimer.h"

namespace {

struct NamedClass {
  const char* name;
  std::type_index type;
};

const std::vector<NamedClass>& InterfaceClassesInOrder() {
  static const std::vector<NamedClass> kClasses{
      {"THotKeyNode", typeid(THotKeyNode)},
      {"TGameTimer", typeid(TGameTimer)},
      {"TEnemyList", typeid(TEnemyList)},
      {"TFriendList", typeid(TFriendList)},
      {"TTargetList", typeid(TTargetList)},
      {"TMissionList", typeid(TMissionList)},
      {"TMovingNode", typeid(TMovingNode)},
      {"TActiveHelperBar", typeid(TActiveHelperBar)},
      {"TAHObjParamBar", typeid(TAHObjParamBar)},
      {"TAHObjComplexParamBar", typeid(TAHObjComplexParamBar)},
      {"TAHSpeed", typeid(TAHSpeed)},
      {"TAHRange", typeid(TAHRange)},
      {"TAHLayer", typeid(TAHLayer)},
      {"TNoiseGenerator", typeid(TNoiseGenerator)},
  };
  return kClasses;
}

class InterfaceGlobalsOrder : public GameTest {
 protected:
  void TearDown() override {
    EODestroyManager().Process();
    delete iTools;
    iTools = nullptr;
    GameTest::TearDown();
  }

  static std::vector<int> Positions() {
    std::vector<int> at;
    for (const NamedClass& c : InterfaceClassesInOrder())
      at.push_back(ClassManager().IndexOf(ClassManager().FindClassSoft(c.name)));
    return at;
  }
};

TEST_F(InterfaceGlobalsOrder, TheFourteenClassesAreRegisteredInTheirOrderOnceAndMakeTheirOwnClass) {
  InitInterfaceGlobals();
  const std::vector<int> at = Positions();
  for (size_t i = 0; i < at.size(); ++i) {
    const char* name = InterfaceClassesInOrder()[i].name;
    ASSERT_GE(at[i], 0) << name << " is not registered";
    if (i > 0) {
      EXPECT_GT(at[i], at[i - 1]) << name << " must come after " << InterfaceClassesInOrder()[i - 1].name;
    }
  }
  // The other interface nodes follow the fourteen.
  const int imageNode = ClassManager().IndexOf(ClassManager().FindClassSoft("TImageNode"));
  EXPECT_GT(imageNode, at.back());

  // A second call enters nothing and moves nothing.
  const size_t count = ClassManager().Count();
  InitInterfaceGlobals();
  EXPECT_EQ(ClassManager().Count(), count);
  EXPECT_EQ(Positions(), at);

  for (const NamedClass& c : InterfaceClassesInOrder()) {
    const TClassRef* cls = ClassManager().FindClassSoft(c.name);
    ASSERT_NE(cls, nullptr) << c.name;
    TEngineObject* made = cls->Create();
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(std::type_index(typeid(*made)), c.type) << c.name;
    made->Release();
  }
}

}  // namespace
