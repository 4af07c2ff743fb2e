#pragma once
// The node classes that take part in input, ticking and drawing: sensitive nodes with
// their flags and the walks that deliver events through the tree, script nodes that run
// Lua event scripts, and hot-key nodes.
#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_SimpleNode.h"

class TSensNode : public TSimpleNode {
 public:
  bool Visible() const { return visible_; }
  bool Enabled() const { return enabled_; }
  bool Focused() const { return focused_; }
  bool Ticked() const { return ticked_; }
  bool Hover() const { return hover_; }
  bool Pressed() const { return pressed_; }
  void SetEnabled(bool on) { enabled_ = on; }
  void SetTicked(bool on) { ticked_ = on; }

  bool DumpSelf(int filter) override;
  bool DumpChildren(int filter) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

  virtual void SetVisible(bool on) { visible_ = on; }
  virtual bool IsCursorOver() { return false; }
  virtual bool HasWheelHandler() { return false; }
  virtual void MouseWheelUp() {}
  virtual void MouseWheelDown() {}
  virtual void MouseWheel(int) {}
  virtual void MouseMove(int, int) {}
  virtual void MouseEnter() { hover_ = true; }
  virtual void MouseLeave() { hover_ = pressed_ = false; }
  virtual bool MouseDown(int x, int y, int button);
  virtual bool MouseUp(int x, int y, int button);
  virtual void Click(int, int, int) {}
  virtual void DblClick(int, int, int) {}
  virtual bool KeyUp(int) { return false; }
  virtual bool KeyDown(int) { return false; }
  virtual void Tick(int) {}
  virtual void Draw() {}
  virtual void UpdateGeometry() {}

  // The walks: action 0 press, 1 release; buttons 0 left, 1 right, 2 middle.
  TSensNode* DispatchMouseButton(int x, int y, int action, int button);
  void DispatchMouseMove(int x, int y);
  TSensNode* DispatchMouseWheel(int delta);
  TSensNode* DispatchKey(int key, int action);
  void TickTree(int dt);
  void UpdateGeometryTree(bool all);
  void DrawTree();
  void DrawCursorLayer();

 protected:
  TSensNode* SensChild(int index);

  bool visible_ = true;
  bool enabled_ = true;
  bool focused_ = true;
  bool ticked_ = true;
  bool hover_ = false;
  bool pressed_ = false;
};

// The event keywords of script nodes, in the order of their table.
enum TScriptEvent {
  seMouseDblClick, seMouseClick, seMouseDown, seLMouseDown, seMMouseDown, seRMouseDown,
  seMouseUp, seLMouseUp, seMMouseUp, seRMouseUp, seMouseOver, seMouseOut,
  seMouseWheelUp, seMouseWheelDown, seMouseMove, seKeyDown, seKeyUp, seTick, seEventCount
};

class TScriptNode : public TSensNode {
 public:
  // Runs the text, when there is one, as this node's event script (slf = this node).
  void RunScript(const std::string& text);
  // A method or, for a name beginning "ON", the event script of that keyword.
  void CallMethod(const std::string& name);
  virtual void ExeMethod(const std::string& name);
  void SetTickTime(int ms) { tickTime_ = ms; tickCountdown_ = ms; }
  int TickTime() const { return tickTime_; }
  int HotKeyCode() const { return keyCode_; }
  uint8_t ModifierMask() const { return keyMask_; }
  const std::string& EventText(TScriptEvent e) const { return events_[e]; }

  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;
  bool HasWheelHandler() override;
  void MouseWheelUp() override;
  void MouseWheelDown() override;
  void MouseMove(int x, int y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  bool MouseDown(int x, int y, int button) override;
  bool MouseUp(int x, int y, int button) override;
  void Click(int x, int y, int button) override;
  void DblClick(int x, int y, int button) override;
  bool KeyUp(int key) override;
  bool KeyDown(int key) override;
  void Tick(int dt) override;

 protected:
  bool RunEvent(TScriptEvent e);

  std::array<std::string, seEventCount> events_;
  int keyCode_ = -1;
  uint8_t keyMask_ = 0;
  int tickTime_ = 0;
  int tickCountdown_ = 0;
};

class THotKeyNode : public TScriptNode {
 public:
  // Parses modifier words and a key name joined by "+" into the key code and the mask.
  void SetHotKey(const std::string& text);
  const std::string& HotKeyText() const { return hotKey_; }

  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  std::string hotKey_;
};

// The modifier bits of hot keys and of the desktop's modifier state.
constexpr uint8_t kModRCtrl = 0x01, kModRAlt = 0x02, kModRShift = 0x04, kModLCtrl = 0x08, kModLAlt = 0x10,
                  kModLShift = 0x20, kModAnyShift = 0x40;
