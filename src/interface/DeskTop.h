#pragma once
// The interface desktop: the root of the interface tree. It routes the input devices'
// events into the tree, keeps the modifier-key state and the double-click window, ticks
// and draws the tree, finds nodes by name through a small cache and writes the tree
// dump. It also holds the switches the core's frame and tick read (pause, interface
// mode, scene off, painting, stand-alone frames).
#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_EditNode.h"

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

// A control of the in-flight screen that binds its own parts when the desktop uploads.
class IDeskTopUpload {
 public:
  virtual ~IDeskTopUpload() = default;
  virtual void Upload() = 0;
};

class TDeskTop : public TMegaButton {
 public:
  TDeskTop();
  ~TDeskTop() override;

  // Binds what the start scripts built: the cursor, the FPS overlay's switch, the map.
  void Upload();
  void UpdateAllGeometry() { UpdateGeometryTree(true); }
  void UpdateVisibleGeometry() { UpdateGeometryTree(false); }
  // Ticks the tree with at most 100 ms, then the console.
  void TickAll(int frameMs);
  // Draws the interface, its overlays and the cursor last; in stand-alone mode (or on a
  // repaint request) the paint is a frame of its own, cleared first.
  void Paint();
  void Repaint();
  void UpdateLoadingBar();

  // Input from the input devices, once per event.
  virtual void KeyEvent(int key, bool pressed);
  virtual void MouseButtonEvent(int button, bool pressed);
  virtual void MouseMoveEvent(int dx, int dy);
  virtual void MouseWheelEvent(int delta);

  // The cached lookup of the command protocol: a miss is reported (when asked) and sets
  // `outFlag` to 2.
  TSimpleNode* GetChild(uint8_t& outFlag, const std::string& name, bool report);
  using TSimpleNode::GetChild;
  // A node that ends leaves the cache.
  void ForgetNode(TSimpleNode* node) { cache_.Remove(node); }
  const THashEngine& Cache() const { return cache_; }
  // Writes "DesktopTree_<flag>_<hhnnss>.txt" into the logs folder.
  void WriteTree(const std::string& flag);

  void SetMode(uint8_t mode) { interfaceMode = mode; }
  void SetRotateMode(bool on);
  void SetPause(bool on);
  void SetStrobo(bool on);
  void SetShowFPS(bool on) { showFps = on; }
  bool GetShowFPS() const { return showFps; }
  // Plays the clip full-screen in the node "VideoPlayer"; "LOOP" loops it, any other
  // script runs at its end. With the "ie" variable "cinemux" at 0 only the script runs.
  void Cinemux(const std::string& clip, const std::string& script);
  void StopVideo();

  // Counts down the double-click window and the strobe; nothing of the base classes'
  // tick runs here.
  void Tick(int dt) override;
  // OBJPOINTER is refused: a bound node releases itself when its object goes, and the
  // desktop must never release itself.
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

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
  bool inPaint = false;  // a paint is drawing; one reached from inside it draws nothing

  bool intercept = false;
  bool strobe = false;
  bool strobeRunning = false;
  int strobeCountdown = 1000;
  int strobeSteps = 0;
  bool rotateMode = false;
  int rotateTravel = 0;
  bool showFps = false;
  bool showSoundData = false;

 private:
  void DrawOverlays();

  THashEngine cache_;
  std::string onInterceptHotKey_;
  std::string onUpdateLoadingBar_;
  // The overlays' texts, kept so a steady frame reuses their room.
  std::string overlayText_;
  std::string soundLog_;
};

extern TDeskTop* DeskTop;
