#pragma once
// The in-flight screen's lists: labels whose children are rows stacked downwards from
// TOP 0, the whole list standing on a foot control and carrying further lists stacked on
// it. Enemies, friends and targets have a row per game object; the mission list's rows
// are objectives that flash when added, completed or failed and light the matching
// indicator meanwhile.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/IE_LabelNode.h"
#include "interface/IE_NodeLink.h"

class TBaseGameObject;
class TImageNode;

class TListNode : public TLabelNode {
 public:
  // A script adding rows every frame must not grow the screen without end.
  static constexpr int kMaxRows = 100;

  // A new row of CHILDCLASS from CHILDPATTERN at the bottom, bound to the game object of
  // that name, named PREFIX + name, flashing for ADDTIME; nullptr when refused.
  virtual TImageNode* AddItem(const std::string& name);
  // The row PREFIX + name (a miss is reported), or nullptr.
  TSimpleNode* FindItem(const std::string& name);
  // Images of the rows, the list's place above its foot control, then the list stacked
  // on it.
  void Refresh();
  // The rows still alive, in order.
  int RowCount();
  TImageNode* Row(int index);

  // The rows close up after one is taken out.
  void RemoveChild(TSimpleNode* node) override;
  void ExeMethod(const std::string& name) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  // List nodes answer no keyword: the value stays empty.
  bool GetProperty(const std::string& keyword, std::string& value) override;

 protected:
  // Creates the row; `bind` binds the game object of that name. nullptr when refused.
  TImageNode* MakeRow(const std::string& name, bool bind);
  // Takes the row out (the others close up) and releases it.
  void DropRow(TSimpleNode* row);
  void Restack();
  virtual const char* FaultPrefix() const { return "TListNode.SetProperty fault: control - "; }

  int addTime_ = 5000;
  int completeTime_ = 5000;

 private:
  TRectNode* Foot();
  TListNode* Head();

  std::string childPattern_;
  std::string childClass_ = "TMegaButton";
  std::string prefix_;
  std::string bodyImage_, footImage_;
  int footImageHeight_ = 0;
  int footDistance_ = 0;
  std::string footName_, headName_;
  // Looked up once by name when first needed; a control a script deletes is none.
  TNodeLink foot_, head_;
  bool footLooked_ = false, headLooked_ = false;
  // Set while the chain above is refreshed: a list that is its own head (or a ring of
  // them) stops there.
  bool refreshing_ = false;
};

// The enemies, friends and targets: under each new row the flash panel flashes once, the
// text panel shows the object's name and the bar follows the object.
class TObjectList : public TListNode {
 public:
  TImageNode* AddItem(const std::string& name) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 protected:
  struct Parts {
    const char* flash;
    const char* text;
    const char* bar;
  };
  virtual Parts PartNames() const = 0;
  // The flash panel of a new row, for what a subclass adds to it.
  virtual void Decorate(TSimpleNode*, TBaseGameObject*) {}
};

class TEnemyList : public TObjectList {
 protected:
  Parts PartNames() const override { return {"EnemyFlashPanel", "EnemyTextPanel", "EnemyDurabilityBar"}; }
};

class TFriendList : public TObjectList {
 protected:
  Parts PartNames() const override { return {"FriendFlashPanel", "FriendTextPanel", "FriendComplexBar"}; }
};

class TTargetList : public TObjectList {
 public:
  // The next row's object becomes the selection, after the last the first again.
  void SelectNext();
  int CurrentIndex() const { return current_; }

  void ExeMethod(const std::string& name) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 protected:
  Parts PartNames() const override { return {"TargetFlashPanel", "TargetTextPanel", "TargetComplexBar"}; }
  void Decorate(TSimpleNode* flashPanel, TBaseGameObject* object) override;
  const char* FaultPrefix() const override { return "TTargetList.SetProperty fault: control - "; }

 private:
  uint32_t iconColour_ = 0xFFFFFFFF;
  int current_ = -1;
};

// Where the mission list's lights go: by default the desktop's indicator panel
// "IndicatorArray". A test may listen instead; nullptr restores the panel.
using TMissionLightSwitch = void (*)(const std::string& control, bool on);
void SetMissionLightSwitch(TMissionLightSwitch fn);

class TMissionList : public TListNode {
 public:
  TMissionList();

  // A row of MISSIONTEXT under the last one; the ADD_MSGID light is on while it flashes.
  TImageNode* AddItem(const std::string& name) override;
  // The row flashes for COMPLETETIME with its light on; then the light goes out and the
  // row goes.
  void MarkComplete(const std::string& name);
  void MarkFailed(const std::string& name);

  void Tick(int dt) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 protected:
  const char* FaultPrefix() const override { return "TMissionList.SetProperty fault: control - "; }

 private:
  // A row whose flash end puts out a light and perhaps takes the row away.
  struct TLitRow {
    TNodeLink row;
    std::string light;
    bool drop = false;
  };
  void Mark(const std::string& name, const std::string& light);
  void Watch(TSimpleNode* row, const std::string& light, bool drop);

  std::string missionText_;
  std::string addLight_, completeLight_, failedLight_;
  std::vector<std::unique_ptr<TLitRow>> lit_;
};
