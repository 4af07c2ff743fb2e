// engine_RegistryModel: scripts make a view hidden ahead of use; its words are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/IE_ViewPortList.h"
#include "lua/LuaFixture.h"
#include "scene/EngineClass.h"
#include "scene/UpdaterManager.h"
#include "support/RecordingSink.h"

namespace {

// Swaps in an empty view port list and a fresh engine around each test, so that
// engine_RegistryModel can build a view on a plain Lua machine. SetUp parks the global list in
// saved_; TearDown deletes the test's list while the engine still exists and then puts the old one
// back. ListTexts keeps the reports that mention the list or an engine_ global, so unrelated ones
// do not disturb the comparison.
class RegistryModelTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    saved_ = ViewPortList;
    ViewPortList = new TViewPortList;
  }
  void TearDown() override {
    delete ViewPortList;
    ViewPortList = saved_;
    TEngine->DiscardBRU();
    TEngine->Free();
    EODestroyManager().Process();
    TEngine = nullptr;
    FreeUpdaterManager();
    LuaTest::TearDown();
  }
  std::vector<std::string> ListTexts() const {
    std::vector<std::string> out;
    for (const auto& b : sink_.boxes)
      if (b.text.find("TViewPortList") != std::string::npos || b.text.find("engine_") != std::string::npos)
        out.push_back(b.text);
    return out;
  }

  RecordingSink sink_;
  TViewPortList* saved_ = nullptr;
};

TEST_F(RegistryModelTest, AScriptPreloadsAHiddenViewOnceAndItsWordsAreChecked) {
  // The repeated call must find "talker" already listed, which leaves the count at 1.
  LuaMachine->RunCommand("engine_RegistryModel('talker', 'ext', 'head') engine_RegistryModel('talker', 'ext', 'head')");
  ASSERT_EQ(ViewPortList->Count(), 1);
  TBaseRenderUnit* view = ViewPortList->GetViewPort(ViewPortList->IndexOf("talker"));
  EXPECT_FALSE(view->_Is(BRU_VISIBLE));
  EXPECT_NE(view->FindChild("vpExt_Head"), nullptr);
  EXPECT_TRUE(ListTexts().empty());
  // In the first call 'self' passes and 'boat' is refused. In the second both words are absent,
  // and the object word alone is reported.
  LuaMachine->RunCommand("engine_RegistryModel('talker', 'self', 'boat') engine_RegistryModel('talker')");
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"procedure TViewPortList.PreloadMesh fault: wrong param _Class: boat",
                                                   "procedure TViewPortList.PreloadMesh fault: wrong param _Object: "}));
  EXPECT_EQ(ViewPortList->Count(), 1);
}

}  // namespace
