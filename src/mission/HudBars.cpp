/*
 * Turns values of live game objects into bar widths, colours and number texts, once per tick. A
 * bar's Tick calls the virtual UpdateValue to refresh value_ and then lays out its two parts from
 * it, so the derived bars differ only in where the value comes from. Properties bind a readout to
 * its object through an identifier given as text, and each tick fetches the bound object anew.
 * When it cannot be read, the last value or text stays.
 */
#include "mission/HudBars.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "game/BaseGameObject.h"
#include "game/GameParams.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"

namespace {
constexpr const char* kBarFault = "TActiveHelperBar.SetProperty fault: property - ";
constexpr const char* kParamBarFault = "TAHObjParamBar.SetProperty fault: property - ";
constexpr const char* kSpeedFault = "TAHSpeed.SetProperty fault: property - ";

// A part below the bar (never the bar itself), looked up with report.
TMegaButton* PartBelow(TSimpleNode* bar, const char* name) {
  int failed = 0;
  for (int i = 0; i < bar->ChildCount(); ++i)
    if (TSimpleNode* hit = bar->GetChild(i)->ChildByName(name, false, failed)) return dynamic_cast<TMegaButton*>(hit);
  InterfaceError(std::string("TActiveHelperBar.Tick fault: control not found - ") + name + " in " + bar->Name(), 1);
  return nullptr;
}

// Box and picture get the same size, and box and picture colours are set together, so the part
// looks the same whichever of them is drawn. A missing part is skipped, which lets a bar work with
// only one.
void Place(TMegaButton* part, int left, int width, int height, uint32_t colour) {
  if (!part) return;
  part->SetWidth(width);
  part->SetImageWidth(width);
  part->SetHeight(height);
  part->SetImageHeight(height);
  part->SetTop(0);
  part->SetLeft(left);
  part->SetImageColor(colour);
  part->SetFillColor(colour);
}

// cur / max of a parameter; a maximum at or below 0 gives 0.
double Ratio(double cur, double max) { return max > 0 ? cur / max : 0.0; }

// The parameters hang below a child named "param"; a missing object, table or entry, or an entry
// of another class, gives nullptr.
TGameObjectParam* ParamOf(TBaseGameObject* object, const char* name) {
  TBaseGameObject* table = object ? object->findChild("param") : nullptr;
  return table ? dynamic_cast<TGameObjectParam*>(table->findChild(name)) : nullptr;
}

// The live object the identifier text names; a text that is no number is reported
// with the context, an identifier of no live object is fatal.
IEngineObject* ObjectOfText(const std::string& text, const std::string& context) {
  if (!TryTextToInt(text)) {
    tesks2i(text, context);
    return nullptr;
  }
  const uint32_t id = uint32_t(*TryTextToInt(text));
  auto* o = FindById<TEngineObject>(id);
  // A released object may still be found by its identifier, so it is treated like one that is
  // gone.
  if (!o || o->IsReleased()) {
    EngineError(context + ": (iobj as IEngineObject)=nil", "mhl");
    return nullptr;
  }
  return o;
}

// Writes the number as the node's text when it changed.
void ShowNumber(TMegaButton* node, int n, int& shown, bool& hasShown) {
  // The separate flag is needed because 0 is a valid number: without it a first reading of 0 would
  // never be written.
  if (hasShown && n == shown) return;
  shown = n, hasShown = true;
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  node->SetText(text);
}
}  // namespace

// ---------------------------------------------------------------- TActiveHelperBar

void TActiveHelperBar::Tick(int) {
  if (!partsBound_) {
    // Set before the lookup, so that a missing part is reported once and not on every tick.
    partsBound_ = true;
    bar1_.Set(PartBelow(this, "Bar_1"));
    bar2_.Set(PartBelow(this, "Bar_2"));
  }
  UpdateValue();
  // A value outside 0..1 (a parameter above its maximum) fills the bar, never more.
  double v = value_;
  // Written as a negated test so that a value that is no number also becomes 0.
  if (!(v > 0)) v = 0;
  if (v > 1) v = 1;
  const int w = Width(), h = Height();
  const int level = LevelOf(value_);
  // At width 100 and value 0.3 the first part is 30 wide and the second starts at 30 and is 70
  // wide. Both widths are truncated, so at width 5 and value 0.5 each part is 2 wide and the last
  // unit stays uncovered.
  Place(Part1(), 0, int(double(w) * v), h, Colour(0, level));
  Place(Part2(), int(double(w) * v), int((1 - v) * double(w)), h, Colour(1, level));
}

void TActiveHelperBar::Fault(const char* prefix, const std::string& keyword, const std::string& value) const {
  EngineError(std::string(prefix) + keyword + ", value - " + value, "m");
}

// The part links and partsBound_ are not copied here, so a new copy looks up the parts below
// itself on its first tick.
void TActiveHelperBar::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TActiveHelperBar>(*this, dest);
  TMegaButton::AssignTo(dest);
  d->value_ = value_;
  d->direction_ = direction_;
  d->colours_ = colours_;
}

bool TActiveHelperBar::SetProperty(const std::string& keyword, const std::string& value) {
  static constexpr const char* kColourWords[6] = {"DCOLOR1_100", "DCOLOR1_50", "DCOLOR1_25",
                                                  "DCOLOR2_100", "DCOLOR2_50", "DCOLOR2_25"};
  static constexpr const char* kDirections[4] = {"LEFTRIGHT", "RIGHTLEFT", "UPDOWN", "DOWNUP"};
  try {
    if (keyword == "BARVALUE") {
      const auto v = TryTextToFloat(value);
      // Thrown only to reach the handler below, which reports keyword and value and returns false;
      // value_ keeps its earlier content.
      if (!v) throw EngineFault("not a number");
      value_ = *v;
      return true;
    }
    if (keyword == "BARTYPE") {
      for (int i = 0; i < 4; ++i)
        if (value == kDirections[i]) {
          direction_ = i;
          return true;
        }
      throw EngineFault("unknown direction");
    }
    for (int i = 0; i < 6; ++i)
      if (keyword == kColourWords[i]) {
        // Eight digits with the alpha byte are the usual form, above the signed range.
        const auto c = TryTextToInt("$" + value);
        if (!c) throw EngineFault("not a hexadecimal colour");
        // The order of the keywords is the layout Colour reads, part * 3 + level: DCOLOR2_50 is
        // entry 4, part 1 at level 1.
        colours_[size_t(i)] = uint32_t(*c);
        return true;
      }
    return TMegaButton::SetProperty(keyword, value);
  } catch (const std::exception&) {
    Fault(kBarFault, keyword, value);
    return false;
  }
}

// ---------------------------------------------------------------- TAHObjParamBar

void TAHObjParamBar::TryBind() {
  // Runs after either keyword, so PARAMID and OBJPOINTER may come in any order; the first one
  // finds the other empty and waits.
  if (paramId_.empty() || objText_.empty()) return;
  const std::string text = objText_;
  // The text is used up before the lookup, so a failed binding is not tried again. A later PARAMID
  // alone does not move the bar either; that takes a new OBJPOINTER.
  objText_.clear();
  const uint32_t id = uint32_t(NodeIntValue(text));
  auto* o = FindById<TEngineObject>(id);
  auto* object = o && !o->IsReleased() ? dynamic_cast<TBaseGameObject*>(o) : nullptr;
  if (!object) {
    InterfaceError("TAHObjParamBar.SetProperty fault: no object with the identifier " + text, 1);
    return;
  }
  TBaseGameObject* table = object->findChild("param");
  TBaseGameObject* param = table ? table->findChild(paramId_) : nullptr;
  if (!param) {
    // A pattern naming a parameter the object lacks is refused; the bar stays unbound.
    EngineError("TAHObjParamBar.SetProperty fault: " + object->Name() + " has no parameter " + paramId_, "m");
    return;
  }
  // The bar is bound to the parameter itself, not to its owner, which is why UpdateValue casts the
  // held object to TGameObjectParam.
  SetObject(param);
}

void TAHObjParamBar::UpdateValue() {
  IEngineObject* o = GetObject();
  auto* param = o ? dynamic_cast<TGameObjectParam*>(o->GetSelf()) : nullptr;
  if (!param || !param->Cur() || !param->Max()) return;
  value_ = Ratio(param->Cur()->value(), param->Max()->value());
}

void TAHObjParamBar::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TAHObjParamBar>(*this, dest);
  TActiveHelperBar::AssignTo(dest);
  d->paramId_ = paramId_;
}

bool TAHObjParamBar::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "PARAMID") paramId_ = value;
    else if (keyword == "OBJPOINTER") objText_ = value;
    else return TActiveHelperBar::SetProperty(keyword, value);
    TryBind();
  } catch (const std::exception&) {
    Fault(kParamBarFault, keyword, value);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- TAHObjComplexParamBar

void TAHObjComplexParamBar::UpdateValue() {
  // Sums current values and maxima before dividing, so a large pool weighs more than a small one:
  // 50 of 100, 30 of 100 and 20 of 200 give 100 / 400 = 0.25, which is low. A parameter the object
  // lacks is left out of both sums, and with none at all the value is 0.
  IEngineObject* o = GetObject();
  auto* object = o ? dynamic_cast<TBaseGameObject*>(o->GetSelf()) : nullptr;
  if (!object) return;
  double cur = 0, max = 0;
  for (const char* name : {"shield", "armor", "durability"})
    if (TGameObjectParam* p = ParamOf(object, name); p && p->Cur() && p->Max()) {
      cur += p->Cur()->value();
      max += p->Max()->value();
    }
  value_ = Ratio(cur, max);
  low_ = value_ <= 0.3;
  // last_ starts at -1, so a first reading of 0 or more is no drop. The flash node is found by
  // position alone, hence the demand for exactly three children.
  if (value_ < last_ && Parent() && Parent()->ChildCount() == 3) {
    if (auto* third = dynamic_cast<TFlashNode*>(Parent()->GetChild(2))) {
      if (low_) {
        third->SetPropertyText("FLASHFREQUENCY", "300");
        third->SetFlash(true);
      } else {
        third->SetPropertyText("FLASHFREQUENCY", "100");
        third->StartFlash();
      }
    }
  }
  // Stored after rises too, so a drop is measured against the previous reading and not against the
  // highest one.
  last_ = value_;
}

// ---------------------------------------------------------------- TAHSpeed, TAHRange

bool TAHSpeed::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword != "OBJPOINTER") return TMegaButton::SetProperty(keyword, value);
    // The old object is let go before the new text is read, so a bad text leaves the readout
    // unbound. The shown flag is cleared as well, to have the new object's speed written even when
    // the number is the same.
    SetObject(nullptr);
    hasShown_ = false;
    if (IEngineObject* o = ObjectOfText(value, "TAHSpeed.SetProperty: OBJPOINTER")) SetObject(o);
  } catch (const std::exception&) {
    EngineError(std::string(kSpeedFault) + keyword + ", value - " + value, "m");
    return false;
  }
  return true;
}

void TAHSpeed::Tick(int dt) {
  TMegaButton::Tick(dt);
  IEngineObject* o = GetObject();
  TBaseRenderUnit* unit = hud::UnitOf(o ? dynamic_cast<TBaseGameObject*>(o->GetSelf()) : nullptr);
  BaseAIUnitClass* bpu = nullptr;
  if (!unit || !unit->GetBPU(bpu) || !bpu) return;
  const float v = bpu->GetSpeed();
  // The limits are tested before rounding because a huge or non-finite speed does not fit an int;
  // such a speed shows as 0. Halves round away from zero, so 12.5 shows 13.
  ShowNumber(this, std::isfinite(v) && std::fabs(v) < 1e9f ? int(std::lround(v)) : 0, shown_, hasShown_);
}

bool TAHRange::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "OBJPOINTER") {
      if (IEngineObject* o = ObjectOfText(value, "TAHSpeed.SetProperty: OBJPOINTER")) SetObject(o);
      hasShown_ = false;
    } else if (keyword == "OBJPOINTER2") {
      second_ = 0;
      // Kept as an identifier and not as a pointer, so nothing dangles when that object is
      // deleted.
      if (IEngineObject* o = ObjectOfText(value, "TAHSpeed.SetProperty: OBJPOINTER2")) second_ = o->GetSelf()->ObjectId();
    } else {
      return TMegaButton::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    EngineError(std::string(kSpeedFault) + keyword + ", value - " + value, "m");
    return false;
  }
  return true;
}

void TAHRange::Tick(int dt) {
  TMegaButton::Tick(dt);
  IEngineObject* o = GetObject();
  TBaseRenderUnit* unit = hud::UnitOf(o ? dynamic_cast<TBaseGameObject*>(o->GetSelf()) : nullptr);
  TBaseRenderUnit* player = hud::PlayerUnit();
  // Both ends are needed for a distance; without the object's unit or the player's ship the text
  // keeps its last number.
  if (!unit || !player) return;
  ShowNumber(this, hud::Distance(unit, player), shown_, hasShown_);
}
