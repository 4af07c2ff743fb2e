#pragma once
// The radar "Radar": a marker for each object scripts mark, placed by the object's
// direction from the player's viewpoint (an orthographic view of the direction sphere:
// straight ahead and straight behind are both the centre), with one look for objects in
// front and another for objects behind, and its own picture for the selection.
#include <cstdint>
#include <string>

#include "interface/IE_EditNode.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_NodeLink.h"

class TBaseGameObject;
class TIndicator;

class TRadarNode : public TMegaButton {
 public:
  int VisibleRange() const { return visibleRange_; }
  const std::string& NormalImage() const { return image_; }
  const std::string& SelectedImage() const { return selectedImage_; }
  uint32_t FrontColor() const { return frontColor_; }
  uint32_t BackColor() const { return backColor_; }
  int FrontSize() const { return frontSize_; }
  int BackSize() const { return backSize_; }
  // The bound game object, or nullptr.
  TBaseGameObject* GameObject() const;
  // The look of the last update: the object in front (or behind).
  bool ShowsFront() const { return front_; }

  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

  // A marker's name is this prefix and its object's name.
  static constexpr const char* kPrefix = "RadarMarker_";
  static constexpr size_t kPrefixLength = 12;

 private:
  int visibleRange_ = 50000;
  std::string image_, selectedImage_;
  uint32_t frontColor_ = 0xFFFFFFFF, backColor_ = 0x50FFFFFF;
  int frontSize_ = 15, backSize_ = 7;
  bool front_ = true;
};

class TRadar : public TImageNode {
 public:
  // Each makes a marker of the class from the pattern (a child of the desktop's
  // patterns), bound to the object; nullptr when nothing was made. A missing object is
  // reported.
  TRadarNode* AddMarker(const std::string& pattern, TBaseGameObject* object, const std::string& className);
  TRadarNode* AddMarkerByHex(const std::string& pattern, uint32_t id, const std::string& className);
  TRadarNode* AddWaypointMarker(const std::string& pattern, uint32_t id, const std::string& className);
  TRadarNode* AddShipWaypointMarker(const std::string& pattern, uint32_t id, const std::string& className);

 private:
  TRadarNode* Make(const std::string& pattern, TBaseGameObject* object, const std::string& className,
                   const char* suffix);
};

// The radar and the indicator panel as the desktop binds them by name; either reads as
// none when missing or deleted by a script.
class THudInstruments {
 public:
  void Upload();
  TRadar* Radar() const { return radar_.As<TRadar>(); }
  TIndicator* Indicators() const;

 private:
  TNodeLink radar_, indicators_;
};
