// Interface nodes bound to real game objects by identifier: the node goes away with its
// object in the same frame, and bad identifiers are reported, never used as addresses.
#include <gtest/gtest.h>

#include <algorithm>

#include "GameFixture.h"
#include "core/EngineObject.h"
#include "interface/DeskTop.h"
#include "interface/IE_ImageNode.h"

namespace {

class ObjectNodes : public GameTest {
 protected:
  void TearDown() override {
    for (TImageNode* n : nodes_) n->Release();
    EODestroyManager().Process();
    GameTest::TearDown();
  }
  TImageNode* NewNode(const std::string& name) {
    auto* n = new TImageNode;
    n->SetName(name);
    nodes_.push_back(n);
    return n;
  }
  std::string LastBox() const { return sink_.boxes.empty() ? "" : sink_.boxes.back().text; }
  std::vector<TImageNode*> nodes_;
};

TEST_F(ObjectNodes, DeletingTheBoundObjectReleasesTheNodeInThatFrame) {
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  TImageNode* marker = NewNode("marker");
  ASSERT_TRUE(marker->SetProperty("OBJPOINTER", std::to_string(ship->ObjectId())));
  EXPECT_TRUE(SameEngineObject(marker->GetObject(), ship));
  EXPECT_TRUE(sink_.boxes.empty());

  ship->Delete();
  EXPECT_TRUE(marker->IsReleased());
  EXPECT_EQ(marker->Name(), "deleted__deleted_marker");
  EXPECT_FALSE(marker->Enabled());
  EXPECT_EQ(marker->GetObject(), nullptr);
  // The object's own end later finds nothing bound.
  Frame(16);
  EODestroyManager().Process();
  nodes_.clear();  // freed by the destroy queue
}

TEST_F(ObjectNodes, TheDesktopRefusesToBeBoundAndOutlivesTheObject) {
  // Bound, the desktop released itself with the object and was freed at frame end.
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  auto* desk = new TDeskTop;
  DeskTop = desk;
  const std::string id = std::to_string(ship->ObjectId());
  EXPECT_TRUE(desk->SetPropertyText("objpointer", id));
  EXPECT_EQ(LastBox(), "TDesktop.SetProperty fault. The desktop cannot be bound to an object: OBJPOINTER " + id);
  EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), "shutdown"), 0) << "the game goes on";
  EXPECT_EQ(desk->GetObject(), nullptr);
  ship->Delete();
  Frame(16);
  EODestroyManager().Process();
  EXPECT_FALSE(desk->IsReleased());
  EXPECT_EQ(desk->Name(), "desktop");
  desk->Release();
  EODestroyManager().Process();
  EXPECT_EQ(DeskTop, nullptr);
}

TEST_F(ObjectNodes, TheNodeEndingFirstLeavesTheObjectClean) {
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  TImageNode* marker = NewNode("marker");
  marker->SetProperty("OBJPOINTER", std::to_string(ship->ObjectId()));
  marker->Release();
  nodes_.clear();
  EODestroyManager().Process();
  ship->Delete();  // no message reaches the freed node
  Frame(16);
  EODestroyManager().Process();
  SUCCEED();
}

TEST_F(ObjectNodes, BadIdentifiersAreReported) {
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  TImageNode* marker = NewNode("marker");
  marker->SetProperty("OBJPOINTER", "0");
  EXPECT_EQ(LastBox(), "TObjectNode.SetProperty: Try to create double ActiveHelper by name marker");
  marker->SetProperty("OBJPOINTER", "999999");
  EXPECT_EQ(LastBox(), "TActiveHelper.SetProperty: ( iobj as IEngineObject) = nil");
  EXPECT_EQ(marker->GetObject(), nullptr);
  const std::string id = std::to_string(ship->ObjectId());
  marker->SetProperty("OBJPOINTER", id);
  sink_.boxes.clear();
  marker->SetProperty("OBJPOINTER", id);
  EXPECT_EQ(LastBox(), "TObjectNode.SetProperty: Try to create double ActiveHelper by name marker");
  marker->SetProperty("OBJPOINTER", "ship");
  EXPECT_EQ(LastBox(), "TObjectNode.SetProperty fault: control - marker, property - OBJPOINTER, value - ship");
  // A copy binds to the same object; unbinding keeps the node alive.
  TImageNode* copy = NewNode("copy");
  marker->AssignTo(copy);
  EXPECT_TRUE(SameEngineObject(copy->GetObject(), ship));
  copy->SetObject(nullptr);
  ship->Delete();
  EXPECT_FALSE(copy->IsReleased());
  EXPECT_TRUE(marker->IsReleased());
  std::string v = "x";
  EXPECT_TRUE(copy->GetProperty("--", v));
  EXPECT_EQ(v, "");
  EXPECT_TRUE(copy->SetProperty("--", "anything"));
}

}  // namespace
