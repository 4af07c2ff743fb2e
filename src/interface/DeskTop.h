#pragma once
// The interface desktop: the root of the interface tree. It routes the input devices'
// events into the tree, keeps the modifier-key state and the double-click window, ticks
// and draws the tree, finds nodes by name through a small cache and writes the tree
// dump. It also holds the switches the core's frame and tick read (pause, interface
// mode, scene off, painting, stand-alone frames).
#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_ImageNode.h"

// The most recently found nodes, most recent first, compared by name at lookup.
class THashEngine {
 public:
  static constexpr size_t kLimit = 20;
  TSimpleNode* Find(const std::string& name);
  void Add(TSimpleNode* node);
  void Remove(TSimpleNode* node);
  const std::vector<TSimpleNode*>& Entries() const { return entries_; }

 private:
  std::vector<TSimpleNode*> entries_;
};

class TDeskTop : public TImageNode {
 public:
  TDeskTop();
  ~TDeskTop() override;

  void Upload() {}
  void UpdateAllGeometry() { UpdateGeometryTree(true); }
  void UpdateVisibleGeometry() { UpdateGeometryTree(false); }
  // Ticks the tree with at most 100 ms, then the console.
  void TickAll(int frameMs);
  // Draws the interface; in stand-alone mode (or on a repaint request) the paint is a
  // frame of its own, cleared first.
  void Paint();

  // Input from the input devices, once per event.
  void KeyEvent(int key, bool pressed);
  void MouseButtonEvent(int button, bool pressed);
  void MouseMoveEvent(int dx, int dy);
  void MouseWheelEvent(int delta);

  // The cached lookup of the command protocol: a miss is reported (when asked) and sets
  // `outFlag` to 2.
  TSimpleNode* GetChild(uint8_t& outFlag, const std::string& name, bool report);
  using TSimpleNode::GetChild;
  // A node that ends leaves the cache.
  void ForgetNode(TSimpleNode* node) { cache_.Remove(node); }
  const THashEngine& Cache() const { return cache_; }
  // Writes "DesktopTree_<flag>_<hhnnss>.txt" into the logs folder.
  void WriteTree(const std::string& flag);

  // Counts down the double-click window; nothing of the base classes' tick runs here.
  void Tick(int dt) override;
  // OBJPOINTER is refused: a bound node releases itself when its object goes, and the
  // desktop must never release itself.
  bool SetProperty(const std::string& keyword, const std::string& value) override;

  uint8_t modifiers = 0;
  bool doubleClick = false;
  int doubleClickCountdown = 0;

  uint8_t paused = 0;
  uint8_t interfaceMode = 0;  // 1 in game, 9 interface hidden
  bool mouseLook = false;
  bool sceneOff = false;
  int painting = 0;
  int standAloneFrame = 1;
  bool repaintRequest = false;

 private:
  THashEngine cache_;
};

extern TDeskTop* DeskTop;
