#pragma once
// Nodes that show a live 3D view of the view list inside their rectangle: the viewport
// node binds a view by name; the video node binds the view of a clip, plays it and runs
// its end script when the clip ends.
#include <cstdint>
#include <string>

#include "interface/IE_PolygonNode.h"
#include "render/VideoRenderer.h"

class TViewportNode : public TPolygonNode {
 public:
  TViewportNode() = default;

  int32_t Mode() const { return mode_; }
  int32_t ViewIndex() const { return viewIndex_; }
  const std::string& ViewName() const { return viewName_; }
  bool Loop() const { return loop_; }

  // Binds the named view (made on first use); an empty name unbinds. The same name
  // again does nothing.
  virtual void SetViewport(const std::string& name);

  void Draw() override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;
  void Free() override;

 protected:
  int32_t mode_ = 0;

 private:
  int32_t viewIndex_ = -1;
  std::string viewName_;
  bool loop_ = true;
};

class TVideoNode;

// The end of a clip: the node's handler, then the Lua code (the end script, or a log
// call that says none was given).
class TVideoEndEvent : public TEngineObject, public IClipEndEvent {
 public:
  explicit TVideoEndEvent(TVideoNode* node) : node_(node) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Event() override;
  const std::string& Code() const { return code_; }
  void SetCode(const std::string& code) { code_ = code; }
  void Detach() { node_ = nullptr; }

 private:
  TVideoNode* node_;
  std::string code_;
};

class TVideoNode : public TViewportNode {
 public:
  TVideoNode();

  // "LOOP" (exactly) loops the clip and runs nothing at its end; any other text is the
  // end script.
  void SetCallback(const std::string& text);
  void PlayClip(const std::string& clip) { SetViewport(clip); }
  void SetViewport(const std::string& name) override;
  void OnClipEnd();

  bool Looping() const { return looping_; }
  TVideoEndEvent* EndEvent() const { return endEvent_; }

  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;
  void Free() override;

 private:
  bool looping_ = false;
  TVideoEndEvent* endEvent_ = nullptr;
};

// The text the end event logs when no end script was given.
extern const char* const kVideoNodeNoCallbackText;
