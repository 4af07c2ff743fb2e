// The list of named 3D views: found again by the name they were made with, preloaded
// hidden, each failure with its own text, cleared by object kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingSink.h"
#include "interface/IE_ViewPortList.h"
#include "physics/CameraClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/EngineClass.h"
#include "scene/UpdaterManager.h"
#include "InterfaceFixture.h"

namespace {

class ViewPortListTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    delete ViewPortList;
    ViewPortList = new TViewPortList;
    records_ = int32_t(TEngine->Viewports().Count());
  }
  void TearDown() override {
    delete ViewPortList;
    ViewPortList = nullptr;
    TEngine->DiscardBRU();
    TEngine->Free();
    EODestroyManager().Process();
    TEngine = nullptr;
    FreeUpdaterManager();
    InterfaceTest::TearDown();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : sink_.boxes) out.push_back(b.text);
    return out;
  }
  int32_t NewRecords() const { return int32_t(TEngine->Viewports().Count()) - records_; }

  RecordingSink sink_;
  int32_t records_ = 0;
};

// Only the list's own texts: a view's content reports its own faults (a missing model).
std::vector<std::string> ListTexts(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& b : sink.boxes)
    if (b.text.find("TViewPortList") != std::string::npos) out.push_back(b.text);
  return out;
}

// A ship preview renames its unit after the model: the list still finds the view by the
// name it was made with, however often a node binds it or ships preload it.
TEST_F(ViewPortListTest, AShipViewBoundHiddenReboundAndPreloadedStaysOneView) {
  const int32_t first = ViewPortList->SetViewPort("demo_fighter", {10, 10, 110, 90}, true, TViewPortList::kShip, 0, true);
  ASSERT_EQ(first, 0);
  TBaseRenderUnit* view = ViewPortList->GetViewPort(first);
  EXPECT_EQ(view->GetName(), "vpch_demo_fighter") << "the preview names the unit";
  ViewPortList->HideViewPort(first);
  EXPECT_EQ(ViewPortList->SetViewPort("demo_fighter", {20, 20, 220, 170}, false, TViewPortList::kShip, 0, true), first);
  EXPECT_TRUE(view->_Is(BRU_VISIBLE));
  // Two ships of the model placed in the world.
  ViewPortList->PreloadMesh("demo_fighter", "self", "ship");
  ViewPortList->PreloadMesh("demo_fighter", "self", "ship");
  EXPECT_EQ(ViewPortList->Count(), 1);
  EXPECT_EQ(NewRecords(), 1);
  const int32_t record = view->GetViewportID();
  CameraClass* camera = TEngine->Viewports().GetCamera(record);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetName(), std::to_string(record) + "_demo_fighter");
  // Ships placed while a panel shows the view do not hide it (the demo menu's preview lost
  // its hull that way).
  EXPECT_TRUE(view->_Is(BRU_VISIBLE)) << "a preload leaves a shown view as it is";
  EXPECT_EQ(ViewPortList->IndexOf("vpch_demo_fighter"), -1);
  EXPECT_TRUE(ListTexts(sink_).empty());
}

TEST_F(ViewPortListTest, WrongWordsAndIndicesAreFatalWithTheirTexts) {
  struct Case {
    const char* object;
    const char* cls;
    const char* text;
  } cases[] = {
      {"own", "ship", "procedure TViewPortList.PreloadMesh fault: wrong param _Object: own"},
      // The object word is looked at first.
      {"Self", "car", "procedure TViewPortList.PreloadMesh fault: wrong param _Object: Self"},
      {"ext", "car", "procedure TViewPortList.PreloadMesh fault: wrong param _Class: car"},
      {"self", "Ship", "procedure TViewPortList.PreloadMesh fault: wrong param _Class: Ship"},
  };
  for (const Case& c : cases) {
    sink_.boxes.clear();
    ViewPortList->PreloadMesh("demo_fighter", c.object, c.cls);
    EXPECT_EQ(ListTexts(sink_), std::vector<std::string>{c.text}) << c.object << " " << c.cls;
  }
  EXPECT_EQ(ViewPortList->Count(), 0);
  EXPECT_EQ(NewRecords(), 0);
  for (int32_t index : {-1, 0, 7}) {
    sink_.boxes.clear();
    EXPECT_EQ(ViewPortList->GetViewPort(index), nullptr);
    EXPECT_EQ(ListTexts(sink_),
              std::vector<std::string>{"TViewPortList.GetViewPort fault - wrong viewport index: " + std::to_string(index)});
  }
  // Nodes bound to nothing.
  sink_.boxes.clear();
  ViewPortList->HideViewPort(-1);
  ViewPortList->SetViewPortRect(-1, {0, 0, 10, 10});
  EXPECT_TRUE(sink_.boxes.empty());
}

// An existing view whose content under the item's name is no animated model: step (7).
TEST_F(ViewPortListTest, AForeignChildUnderTheItemsNameIsTheLookupFault) {
  const int32_t index = ViewPortList->SetViewPort("clip", {0, 0, 64, 48}, false, TViewPortList::kVideo, 0, true);
  TBaseRenderUnit* view = ViewPortList->GetViewPort(index);
  EXPECT_EQ(view->ChildCount(), 0) << "a clip view stays empty";
  EXPECT_EQ(TEngine->Viewports().GetCamera(view->GetViewportID()), nullptr);
  auto* stranger = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(view);
  stranger->SetName("vpSelf_Item");
  view->AddChild(stranger);
  EXPECT_EQ(ViewPortList->SetViewPort("clip", {0, 0, 64, 48}, false, TViewPortList::kVideo, 0, false), index);
  EXPECT_EQ(ListTexts(sink_), std::vector<std::string>{"TViewPortList.SetViewPort: (7)"});
  // The other object kind looks for its own names and finds nothing to refuse.
  sink_.boxes.clear();
  EXPECT_EQ(ViewPortList->SetViewPort("clip", {0, 0, 64, 48}, false, TViewPortList::kVideo, 1, true), index);
  EXPECT_TRUE(ListTexts(sink_).empty());
  EXPECT_TRUE(view->_Is(BRU_VISIBLE));
}

TEST_F(ViewPortListTest, ClearingKillsTheViewsOfOneObjectKindAndKeepsThemListed) {
  ViewPortList->PreloadMesh("talker", "self", "head");
  ViewPortList->PreloadMesh("gadget", "ext", "item");
  ViewPortList->PreloadMesh("gizmo", "self", "item");
  ViewPortList->PreloadMesh("clip", "self", "video");
  ASSERT_EQ(ViewPortList->Count(), 4);
  auto killed = [] {
    std::string out;
    for (const char* name : {"talker", "gadget", "gizmo", "clip"})
      out += ViewPortList->GetViewPort(ViewPortList->IndexOf(name))->_Is(BRU_KILLED) ? "k" : "-";
    return out;
  };
  EXPECT_EQ(killed(), "----");
  ViewPortList->ClearViews(0);
  EXPECT_EQ(killed(), "k-k-");
  ViewPortList->ClearViews(1);
  EXPECT_EQ(killed(), "kkk-");
  EXPECT_EQ(ViewPortList->Count(), 4);
  EXPECT_TRUE(ListTexts(sink_).empty());
}

}  // namespace
