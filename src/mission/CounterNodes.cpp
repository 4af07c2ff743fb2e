/*
 * Turns game state into short label texts, tick by tick. A Tick runs the base label first, reads
 * its value afresh, formats it in a stack buffer and calls SetText only when the text differs from
 * GetText(). Nodes that show something about an object reach it through BoundGameObject, so an
 * ended object reads the same as none. TGamePropertyNode works in two stages: setting PARAMID or
 * OBJPOINTER looks the parameter up and keeps its identifier, and Tick resolves that identifier
 * and formats the value.
 */
#include "mission/CounterNodes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <exception>
#include <stdexcept>

#include "core/ClassManager.h"
#include "core/ObjectIds.h"
#include "game/GameObject.h"
#include "game/ObjectEffects.h"
#include "game/SceneObjects.h"
#include "game/SmartLists.h"
#include "game/GlobalObjects.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "mission/GameStatistics.h"
#include "mission/Player.h"

namespace {
TClassRegistration<TFragCounterNode> regFrag("TFragCounterNode");
TClassRegistration<TTargetedCounterNode> regTargeted("TTargetedCounterNode");
TClassRegistration<TDistanceNode> regDistance("TDistanceNode");
TClassRegistration<TGamePropertyNode> regProperty("TGamePropertyNode");

// The game object a node is bound to, while it lives.
TBaseGameObject* BoundGameObject(const TObjectNode& node) {
  // Null comes out when nothing is bound, when the object is of another kind, and when it is
  // already released or deleted, so callers need one check.
  IEngineObject* bound = node.GetObject();
  TEngineObject* self = bound ? bound->GetSelf() : nullptr;
  auto* object = dynamic_cast<TBaseGameObject*>(self);
  return object && !object->IsReleased() && !object->IsDeleted() ? object : nullptr;
}

// The value of a parameter of the kinds objects hold; false for a node that is no value.
bool ParamValue(TBaseGameObject* param, double& value) {
  // A ticking parameter gives its current value, not its max. A null or another kind matches no
  // cast and leaves value untouched, so callers must look at the result first.
  if (auto* ticking = dynamic_cast<TGameObjectParam*>(param)) value = ticking->Cur()->value();
  else if (auto* f = dynamic_cast<TGameObjectSubParam*>(param)) value = f->value();
  else if (auto* i = dynamic_cast<TGameObjectIntParam*>(param)) value = i->value();
  else return false;
  return true;
}
}  // namespace

// ---------------------------------------------------------------- TFragCounterNode

TFragCounterNode::TFragCounterNode() {
  SetEnabled(false);
  SetTicked(true);
}

void TFragCounterNode::Tick(int dt) {
  TLabelNode::Tick(dt);
  TGameStatistics* stats = PlayerObj ? PlayerObj->Statistics() : nullptr;
  TGameObjectIntParam* kills = stats ? stats->Counter("destroyedEnemyCounter") : nullptr;
  const int64_t n = kills ? kills->value() : 0;
  char buf[24];
  // Adding 1000 pads with zeros: 7 becomes "1007" and shows as "007", 1234 becomes "2234" and
  // shows as "234". A missing player, statistics or counter counts as 0 and shows "000".
  const auto res = std::to_chars(buf, buf + sizeof buf, n + 1000);
  // Characters 2 to 4 of the text: three digits, the thousands cut off.
  std::string_view digits(buf, size_t(res.ptr - buf));
  digits = digits.size() >= 4 ? digits.substr(1, 3) : digits;
  if (digits == GetText()) return;
  shown_.assign(digits);
  SetText(shown_);
}

// ---------------------------------------------------------------- TTargetedCounterNode

TTargetedCounterNode::TTargetedCounterNode() { SetEnabled(false); }

void TTargetedCounterNode::Tick(int dt) {
  TLabelNode::Tick(dt);
  TBaseGameObject* object = BoundGameObject(*this);
  if (!object) return;
  auto* list = dynamic_cast<TSmartList*>(object->findChild("targeted"));
  int64_t n = 0;
  if (list) {
    int cursor = 0;
    TEngineObject* target = nullptr;
    list->iterFirst(cursor);
    // The loop runs until NextTarget returns false; a null target it hands out on the way is not
    // counted.
    while (list->NextTarget(cursor, target))
      if (target) ++n;
  }
  // No list and an empty list both end here: zero shows as an empty label, not as "0".
  if (n == 0) {
    if (!GetText().empty()) SetText(std::string());
    return;
  }
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  const std::string_view text(buf, size_t(res.ptr - buf));
  if (text == GetText()) return;
  shown_.assign(text);
  SetText(shown_);
}

// ---------------------------------------------------------------- TDistanceNode

TDistanceNode::TDistanceNode() {
  SetEnabled(false);
  SetTicked(true);
}

void TDistanceNode::Tick(int dt) {
  TLabelNode::Tick(dt);
  TBaseGameObject* object = BoundGameObject(*this);
  if (!object) {
    if (GetText() != "GameObj=nil") {
      shown_ = "GameObj=nil";
      SetText(shown_);
    }
    return;
  }
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  TBaseRenderUnit* a = scene ? scene->GetBRU() : nullptr;
  TBaseRenderUnit* b = ship ? ship->GetBRU() : nullptr;
  if (!a || !b) {
    // No player ship (or no body to measure from): nothing to show.
    if (!GetText().empty()) SetText(std::string());
    return;
  }
  // A negative range is shown as 0. What is left has at most ten digits, so the 16-character
  // buffer is enough.
  const int32_t range = std::max<int32_t>(GetHexRange(a, b), 0);
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, range);
  const std::string_view text(buf, size_t(res.ptr - buf));
  if (text == GetText()) return;
  shown_.assign(text);
  SetText(shown_);
}

// ---------------------------------------------------------------- TGamePropertyNode

TGamePropertyNode::TGamePropertyNode() { SetEnabled(false); }

// Runs when either PARAMID or OBJPOINTER is set, so the two may come in any order: the first call
// finds nothing and the second completes the pair.
void TGamePropertyNode::LookUpParam() {
  // Cleared first, so a failed lookup cannot leave the identifier of an earlier parameter.
  paramObjectId_ = 0;
  TBaseGameObject* object = BoundGameObject(*this);
  if (!object || paramId_.empty()) return;
  auto* game = dynamic_cast<TGameObject*>(object);
  TBaseGameObject* params = game ? game->Params() : object->findChild("params");
  TBaseGameObject* param = params ? params->findChild(paramId_) : nullptr;
  if (param && !param->IsDeleted()) paramObjectId_ = param->ObjectId();
}

void TGamePropertyNode::Tick(int dt) {
  TLabelNode::Tick(dt);
  auto* param = paramObjectId_ ? FindById<TBaseGameObject>(paramObjectId_) : nullptr;
  if (param && (param->IsDeleted() || param->IsReleased())) param = nullptr;
  char buf[24];
  std::string_view text;
  double value = 0;
  if (!param || !ParamValue(param, value)) {
    text = "ParamObj=nil";
  } else {
    // Percent of max applies to ticking parameters only: 45 of 60 gives 75 and shows "75%". In
    // this mode the other kinds keep their value and just gain the sign, so 40 shows "40%".
    if (auto* ticking = dynamic_cast<TGameObjectParam*>(param); ticking && mode_ == Mode::Percent) {
      const float max = ticking->Max()->value();
      // A max of 0 or less yields 0 and avoids the division.
      value = max > 0 ? value / double(max) * 100.0 : 0.0;
    } else if (mode_ == Mode::Digit) {
      value = std::max(value, 0.0);
    }
    // One character of the buffer is held back for the percent sign. llround takes halves away
    // from zero, so 2.5 shows as 3.
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, int64_t(std::llround(value)));
    char* end = res.ptr;
    if (mode_ == Mode::Percent) *end++ = '%';
    text = std::string_view(buf, size_t(end - buf));
  }
  if (text == GetText()) return;
  shown_.assign(text);
  SetText(shown_);
}

void TGamePropertyNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TGamePropertyNode>(*this, dest);
  TLabelNode::AssignTo(dest);
  d->paramId_ = paramId_;
  d->mode_ = mode_;
}

// Bad values end in the one catch, which reports the fault and returns false. A PARAMID that
// matches no parameter is no fault: the label then shows the nil text.
bool TGamePropertyNode::SetProperty(const std::string& keyword, const std::string& value) {
  const char* prefix = "TGamePropertyNode.SetProperty fault: control - ";
  try {
    if (keyword == "PARAMID") {
      paramId_ = value;
      LookUpParam();
    } else if (keyword == "OBJPOINTER") {
      const uint32_t id = uint32_t(NodeIntValue(value));
      auto* object = FindById<TEngineObject>(id);
      // Checked before SetObject, so a refused pointer leaves the earlier binding and parameter in
      // place.
      if (!object || object->IsReleased()) throw std::invalid_argument(value);
      SetObject(object);
      LookUpParam();
    } else if (keyword == "VISUALMODE") {
      // Upper-cased for the comparison, so "percent" is accepted; an unknown word leaves mode_ as
      // it was.
      std::string upper = value;
      for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "DIGIT") mode_ = Mode::Digit;
      else if (upper == "PERCENT") mode_ = Mode::Percent;
      else throw std::invalid_argument(value);
    } else {
      return TLabelNode::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    NodePropertyFault(prefix, Name(), keyword, value);
    return false;
  }
  return true;
}

bool TGamePropertyNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "PARAMID") value = paramId_;
  else if (keyword == "VISUALMODE") value = mode_ == Mode::Digit ? "DIGIT" : "PERCENT";
  else return TLabelNode::GetProperty(keyword, value);
  return true;
}
