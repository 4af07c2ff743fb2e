/*
 * Keeps radar markers in step with the game objects they follow, and binds the radar and indicator
 * controls of the desktop. TRadar creates a marker from a pattern, binds it to its object and
 * names it after that object. From then on the marker's own Tick decides visibility, picture,
 * colour, size and place, using the player's unit as the viewpoint. The name matters beyond
 * display, since Tick recognises the selected object by it.
 */
#include "mission/HudRadar.h"

#include <exception>

#include "core/ClassManager.h"
#include "core/ObjectIds.h"
#include "game/BaseGameObject.h"
#include "interface/DeskTop.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudIndicator.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TRadar> regRadar("TRadar");
TClassRegistration<TRadarNode> regRadarNode("TRadarNode");

// A released object, or one that is no game object, comes back as nullptr, so Make reports it like
// a missing one.
TBaseGameObject* ObjectById(uint32_t id) {
  auto* o = FindById<TEngineObject>(id);
  return o && !o->IsReleased() ? dynamic_cast<TBaseGameObject*>(o) : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- TRadarNode

TBaseGameObject* TRadarNode::GameObject() const {
  IEngineObject* o = GetObject();
  return o ? dynamic_cast<TBaseGameObject*>(o->GetSelf()) : nullptr;
}

void TRadarNode::Tick(int dt) {
  TMegaButton::Tick(dt);
  TBaseGameObject* object = GameObject();
  if (!object) return;
  TBaseRenderUnit* player = hud::PlayerUnit();
  TBaseRenderUnit* unit = hud::UnitOf(object);
  // Without a player ship there is no viewpoint: the marker stays as it was.
  if (!player || !unit) return;
  // An object at exactly VISIBLERANGE already counts as out of range.
  const bool inRange = hud::Distance(player, unit) < visibleRange_;
  if (Visible() != inRange) SetVisible(inRange);
  // Out of range nothing moves: the marker comes back where it was left.
  if (!inRange) return;

  TBaseGameObject* selected = hud::Selected();
  const std::string& name = Name();
  // With "Alpha" selected, "RadarMarker_Alpha" matches. The length test must come first, because
  // compare throws when its start lies beyond the end of the name.
  const bool isSelected = selected && name.size() >= kPrefixLength &&
                          name.compare(kPrefixLength, std::string::npos, selected->Name()) == 0;
  SetImage(isSelected ? selectedImage_ : image_);

  auto* radar = dynamic_cast<TRectNode*>(Parent());
  const float w = radar ? float(radar->Width()) : 0.0f, h = radar ? float(radar->Height()) : 0.0f;
  const hud::Direction d = hud::DirectionOf(unit, player);
  // On a radar 200 wide, d.x of 0 gives 100, the middle, and d.x of 0.5 gives 50. Without a
  // rectangular parent both sizes are 0 and the marker goes to 0, 0.
  const float x = w / 2 - (w / 2) * d.x, y = h / 2 - (h / 2) * d.y;
  front_ = d.front;
  const int size = d.front ? frontSize_ : backSize_;
  SetImageColor(d.front ? frontColor_ : backColor_);
  SetImageWidth(size);
  SetImageHeight(size);
  // Half the size to the left and above puts the picture's middle on the node's origin: size 15
  // gives -7.
  SetImageLeft(-(size / 2));
  SetImageTop(-(size / 2));
  CenterAt(int(x), int(y));
}

void TRadarNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TRadarNode>(*this, dest);
  TMegaButton::AssignTo(dest);
  d->visibleRange_ = visibleRange_;
  d->image_ = image_;
  d->selectedImage_ = selectedImage_;
  d->frontColor_ = frontColor_;
  d->backColor_ = backColor_;
  d->frontSize_ = frontSize_;
  d->backSize_ = backSize_;
}

bool TRadarNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "VISIBLERANGE") visibleRange_ = NodeIntValue(value);
    else if (keyword == "SELECTEDIMAGE") selectedImage_ = value;
    else if (keyword == "BACKCOLOR") backColor_ = ReadColor(value);
    else if (keyword == "IMAGESIZE") frontSize_ = NodeIntValue(value);
    else if (keyword == "BACKIMAGESIZE") backSize_ = NodeIntValue(value);
    else if (keyword == "IMAGE") {
      // Kept here as well as passed on, because Tick sets the picture again from image_ or
      // selectedImage_. IMAGECOLOR is doubled for the same reason.
      image_ = value;
      return TMegaButton::SetProperty(keyword, value);
    } else if (keyword == "IMAGECOLOR") {
      frontColor_ = ReadColor(value);
      return TMegaButton::SetProperty(keyword, value);
    } else {
      return TMegaButton::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    NodePropertyFault("TRadarNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- TRadar

TRadarNode* TRadar::Make(const std::string& pattern, TBaseGameObject* object, const std::string& className,
                         const char* suffix) {
  // Tested before the child is created, so a missing object leaves no stray node behind.
  if (!object) {
    InterfaceError("TRadar.AddMarker fault: _object=nil", 2);
    return nullptr;
  }
  TSimpleNode* node = CreateChild(className, pattern, false);
  auto* marker = dynamic_cast<TRadarNode*>(node);
  if (!marker) {
    // A class that is no radar marker cannot follow an object: it does not stay.
    if (node) {
      InterfaceError("TRadar.AddMarker fault: " + className + " is no TRadarNode", 1);
      node->Release();
    }
    return nullptr;
  }
  marker->SetObject(object);
  // Tick compares everything after the prefix with the selected object's name, so a change to this
  // format must be made there too.
  marker->SetName(TRadarNode::kPrefix + object->Name() + suffix);
  return marker;
}

TRadarNode* TRadar::AddMarker(const std::string& pattern, TBaseGameObject* object, const std::string& className) {
  return Make(pattern, object, className, "");
}

TRadarNode* TRadar::AddMarkerByHex(const std::string& pattern, uint32_t id, const std::string& className) {
  return Make(pattern, ObjectById(id), className, "");
}

TRadarNode* TRadar::AddWaypointMarker(const std::string& pattern, uint32_t id, const std::string& className) {
  return Make(pattern, ObjectById(id), className, "");
}

// The suffix keeps this name apart from the object's plain marker. It also takes part in Tick's
// comparison, so selecting "Alpha" leaves "RadarMarker_Alpha_cp" with its normal picture.
TRadarNode* TRadar::AddShipWaypointMarker(const std::string& pattern, uint32_t id, const std::string& className) {
  return Make(pattern, ObjectById(id), className, "_cp");
}

// ---------------------------------------------------------------- THudInstruments

namespace {
// The desktop's control of that name seen as T; a missing one, or one of another class,
// is reported at level 2 and binds none.
template <class T>
T* Bind(const char* name, const char* className) {
  if (!DeskTop) return nullptr;
  uint8_t flag = 0;
  TSimpleNode* node = DeskTop->GetChild(flag, name, false);
  if (!node) {
    InterfaceError(std::string("TDeskTop.Upload fault: ") + name + " interface control not found", 2);
    return nullptr;
  }
  auto* t = dynamic_cast<T*>(node);
  if (!t)
    InterfaceError(std::string("TDeskTop.Upload fault: ") + name + " is a " + node->ClassName() + ", not a " + className,
                   2);
  return t;
}
}  // namespace

void THudInstruments::Upload() {
  // Both links are emptied before the look-ups, so neither still leads to an earlier control while
  // the other is being bound.
  indicators_.Set(nullptr);
  radar_.Set(nullptr);
  indicators_.Set(Bind<TIndicator>("IndicatorArray", "TIndicator"));
  radar_.Set(Bind<TRadar>("Radar", "TRadar"));
}

// The header only forward-declares TIndicator, so this body stands here, where the full class is
// included.
TIndicator* THudInstruments::Indicators() const { return indicators_.As<TIndicator>(); }
