#pragma once
// The in-flight tactical map: markers of game objects projected onto a map picture with an
// offset, a rotation and a scale, and fixed markers for places. Scripts add and remove
// markers through the service MAP.
#include <cstdint>
#include <string>

#include "interface/DeskTop.h"
#include "interface/IE_EditNode.h"
#include "interface/IE_ImageNode.h"

class TBaseGameObject;

class TMap : public TImageNode, public IDeskTopUpload {
 public:
  TMap() = default;

  // Binds the picture control "TacticMap" (a missing one is reported by the lookup).
  void Upload() override;
  // The picture shows `image`; the angle is in degrees.
  void SetMap(const std::string& image, int32_t xOffset, int32_t yOffset, double angleDegrees, float scale);
  // With an object name, a marker of that object of "obj" (a missing one is fatal);
  // without, a fixed marker at (x, y).
  void AddMapMarker(const std::string& name, const std::string& pattern, int32_t x, int32_t y,
                    const std::string& objectName);
  void AddMarker(const std::string& name, const std::string& pattern, TBaseGameObject* object);
  void AddFixedMarker(const std::string& name, const std::string& pattern, int32_t x, int32_t y);
  // A world position's place on the map, truncated toward zero and held in the integer range.
  void WorldToMap(float x, float y, int32_t& outX, int32_t& outY) const;

  int32_t XOffset() const { return xOffset_; }
  int32_t YOffset() const { return yOffset_; }
  double Angle() const { return angle_; }
  float Scale() const { return scale_; }

  void AssignTo(TSimpleNode* dest) override;

 private:
  int32_t xOffset_ = 90, yOffset_ = 0;
  double angle_ = 0, cos_ = 1, sin_ = 0;
  float scale_ = 1.0f / 700.0f;
};

// A marker of a game object; a static one is placed once, when it is made.
class TMapNode : public TMegaButton {
 public:
  bool IsStatic() const { return static_; }
  // The object's world place through its map; nothing without an object or a map parent.
  void UpdatePosition();

  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  bool static_ = false;
};

// The desktop's "Map" when it is a map, looked up at each use (scripts may delete it).
TMap* DeskTopMap();
