#pragma once
// A desktop over a fresh Lua machine, with the interface globals, a recording error sink
// and the logs in a temporary folder. Scripts record what they see with trace(text); the
// class TTestArea is a hot-key node with a rectangle ("AREA x y w h") under the cursor
// test, standing in for the rectangle nodes the walks are written for.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/ClassManager.h"
#include "interface/DeskTop.h"
#include "interface/ICursor.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "lua/LuaFixture.h"

class TTestArea : public THotKeyNode {
 public:
  bool IsCursorOver() override {
    const int x = ICursor().GetX(), y = ICursor().GetY();
    return x >= x_ && x < x_ + w_ && y >= y_ && y < y_ + h_;
  }
  bool SetProperty(const std::string& keyword, const std::string& value) override {
    if (keyword != "AREA") return THotKeyNode::SetProperty(keyword, value);
    std::istringstream(value) >> x_ >> y_ >> w_ >> h_;
    return true;
  }
  void AssignTo(TSimpleNode* dest) override {
    THotKeyNode::AssignTo(dest);
    auto* d = static_cast<TTestArea*>(dest);
    d->x_ = x_, d->y_ = y_, d->w_ = w_, d->h_ = h_;
  }

 private:
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

class InterfaceTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    InitInterfaceGlobals();
    static TClassRegistration<TTestArea> area("TTestArea");
    DeskTop = new TDeskTop;
    ICursor().SetX(511);
    ICursor().SetY(383);
    LuaMachine->RunCommand("seen = {} function trace(s) table.insert(seen, s) end");
  }
  void TearDown() override {
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    LuaTest::TearDown();
  }

  uint8_t Run(const std::vector<std::string>& words) {
    uint8_t flag = 0;
    iTools->RunScript(words, flag);
    return flag;
  }
  // Several commands, each a list of words.
  void RunAll(const std::vector<std::vector<std::string>>& commands) {
    for (const auto& c : commands) Run(c);
  }
  TSimpleNode* Node(const std::string& name) {
    int failed = 0;
    return DeskTop->ChildByName(name, false, failed);
  }
  TSensNode* Sens(const std::string& name) { return static_cast<TSensNode*>(Node(name)); }
  std::string Get(const std::string& name, const std::string& keyword) {
    std::string value = "<fault>";
    if (TSimpleNode* n = Node(name)) {
      std::string v;
      if (n->GetPropertyText(keyword, v)) value = v;
    }
    return value;
  }
  // The tree below the desktop as "name:Class(children...)" in list order.
  static std::string Shape(TSimpleNode* node) {
    std::string s = node->Name() + ":" + node->ClassName();
    if (node->ChildCount() > 0) {
      s += "(";
      for (int i = 0; i < node->ChildCount(); ++i) s += (i ? " " : "") + Shape(node->GetChild(i));
      s += ")";
    }
    return s;
  }
  std::string Seen() { return script_GetVar("table.concat(seen, ' ')"); }
  void ClearSeen() { LuaMachine->RunCommand("seen = {}"); }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> t;
    for (const auto& b : sink_.boxes) t.push_back(b.text);
    return t;
  }
  std::string LastBox() { return sink_.boxes.empty() ? "" : sink_.boxes.back().text; }
  // The text of the one dump file with that flag in the logs folder ("" when none).
  std::string DumpText(const std::string& flag) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.str())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("DesktopTree_" + flag + "_", 0) == 0) return dir_.Read(name);
    }
    return "";
  }

  RecordingSink sink_;
};
