/*
 * Turns world positions into places on the tactical map and keeps its markers there. SetMap stores
 * the offsets, rotation and scale that WorldToMap applies. Markers come in two kinds: a TMapNode
 * follows a game object, asking its parent map for the conversion on each tick, while a fixed
 * marker is a plain button placed once at given map coordinates. Computed positions are clamped on
 * the way, so extreme coordinates cannot overflow the layout's integers.
 */
#include "mission/HUD_Map.h"

#include <cmath>
#include <exception>
#include <limits>

#include "core/ClassManager.h"
#include "game/GameLists.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TMap> regMap("TMap");
TClassRegistration<TMapNode> regMapNode("TMapNode");

// Toward zero, held in the integer range; a position that is no number lands at 0.
int32_t TruncSaturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// A marker far off the map still has a rectangle the drawing can add its parents' places
// and its size to without leaving the integer range.
constexpr int32_t kMarkerReach = 1 << 30;
int32_t MarkerPlace(int64_t v) {
  return int32_t(v < -kMarkerReach ? -kMarkerReach : v > kMarkerReach ? kMarkerReach : v);
}
}  // namespace

// ---------------------------------------------------------------- TMap

void TMap::Upload() {
  uint8_t flag = 0;
  if (DeskTop) DeskTop->GetChild(flag, "TacticMap", true);
}

void TMap::SetMap(const std::string& image, int32_t xOffset, int32_t yOffset, double angleDegrees, float scale) {
  uint8_t flag = 0;
  // Looked up at use: scripts may rebuild the screen.
  if (DeskTop)
    if (auto* picture = dynamic_cast<TImageNode*>(DeskTop->GetChild(flag, "TacticMap", false)))
      picture->SetImage(image);
  xOffset_ = xOffset;
  yOffset_ = yOffset;
  angle_ = angleDegrees * M_PI / 180.0;
  // Sine and cosine are kept so that WorldToMap, which runs for every moving marker on each tick,
  // need not compute them again.
  cos_ = std::cos(angle_);
  sin_ = std::sin(angle_);
  scale_ = scale;
}

// The offset is added first, then the rotation, then the scale. With no offset, 90 degrees and
// scale 0.001, the point (3000, 0) becomes (0, -3).
void TMap::WorldToMap(float x, float y, int32_t& outX, int32_t& outY) const {
  const double a = double(x) + xOffset_, b = double(y) + yOffset_;
  outX = TruncSaturated((a * cos_ + b * sin_) * double(scale_));
  outY = TruncSaturated((-a * sin_ + b * cos_) * double(scale_));
}

void TMap::AddMapMarker(const std::string& name, const std::string& pattern, int32_t x, int32_t y,
                        const std::string& objectName) {
  // An empty object name selects a fixed marker, and only then are x and y used; a marker with an
  // object takes its place from that object.
  if (objectName.empty()) {
    AddFixedMarker(name, pattern, x, y);
    return;
  }
  // A missing object is fatal in the list's own lookup.
  AddMarker(name, pattern, GameObjectsList ? GameObjectsList->Get(objectName) : nullptr);
}

void TMap::AddMarker(const std::string& name, const std::string& pattern, TBaseGameObject* object) {
  if (!object) {
    InterfaceError("TMap.AddMarker fault: _object=nil", 2);
    return;
  }
  auto* marker = dynamic_cast<TMapNode*>(CreateChild("TMapNode", pattern, false));
  if (!marker) return;
  marker->SetObject(object);
  marker->SetName(name);
  TBaseGameObject* icon = object->findChild("list_icon");
  marker->SetPropertyText("IMAGE", icon ? icon->stringValue() : "???");
  // Tick skips static markers, so this is the one time such a marker is placed here. The object
  // and the parent map must already be set.
  if (marker->IsStatic()) marker->UpdatePosition();
}

void TMap::AddFixedMarker(const std::string& name, const std::string& pattern, int32_t x, int32_t y) {
  auto* marker = dynamic_cast<TMegaButton*>(CreateChild("TMegaButton", pattern, false));
  if (!marker) return;
  marker->SetName(name);
  marker->SetLeft(MarkerPlace(x));
  marker->SetTop(MarkerPlace(y));
}

// Copies the cached sine and cosine along with the angle, so the copy converts positions the same
// way without a new SetMap.
void TMap::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TMap>(*this, dest);
  TImageNode::AssignTo(dest);
  d->xOffset_ = xOffset_, d->yOffset_ = yOffset_;
  d->angle_ = angle_, d->cos_ = cos_, d->sin_ = sin_, d->scale_ = scale_;
}

TMap* DeskTopMap() {
  if (!DeskTop) return nullptr;
  uint8_t flag = 0;
  return dynamic_cast<TMap*>(DeskTop->GetChild(flag, "Map", false));
}

// ---------------------------------------------------------------- TMapNode

void TMapNode::UpdatePosition() {
  // Without an object, a parent map or a render unit the marker stays where it was.
  IEngineObject* object = GetObject();
  auto* map = dynamic_cast<TMap*>(Parent());
  if (!object || !map) return;
  auto* sceneObject = dynamic_cast<TBaseGameSceneObject*>(object->GetSelf());
  TBaseRenderUnit* unit = sceneObject ? sceneObject->GetBRU() : nullptr;
  if (!unit) return;
  const D3DVECTOR p = unit->GetPosition();
  int32_t x = 0, y = 0;
  map->WorldToMap(p.x, p.y, x, y);
  // The map's y axis points up.
  SetLeft(MarkerPlace(x));
  // Widened before the sign change: the lowest int32_t has no positive counterpart in 32 bits.
  // MarkerPlace then brings the result back into range.
  SetTop(MarkerPlace(-int64_t(y)));
}

void TMapNode::Tick(int dt) {
  TMegaButton::Tick(dt);
  if (!static_) UpdatePosition();
}

void TMapNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TMapNode>(*this, dest);
  TMegaButton::AssignTo(dest);
  d->static_ = static_;
}

bool TMapNode::SetProperty(const std::string& keyword, const std::string& value) {
  if (keyword != "STATIC") return TMegaButton::SetProperty(keyword, value);
  // Only the exact text "1" makes the marker static; other values, "true" included, make it follow
  // its object.
  static_ = value == "1";
  return true;
}

bool TMapNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword != "STATIC") return TMegaButton::GetProperty(keyword, value);
  value = NodeBoolText(static_);
  return true;
}
