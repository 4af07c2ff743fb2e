/*
 * Implements the value nodes that sit under game objects: numbers, texts, links to other objects,
 * a callable procedure and the small lists built from these. Text enters through stringUpdate,
 * WriteMirror writes values out as Lua statements and updateToEngine reads them back; numeric
 * nodes parse first and store through setValue, so rejected text leaves the old value. Links
 * subscribe to their target and forget it in Message when it reports its end, while a name not yet
 * in the link's table is left to a linker. Ticking parameters move "cur" by "speed" on a tick,
 * within bounds pushed in by their "min" and "max" siblings. The engine parameter also passes a
 * changed "cur" on to the player ship's physics unit.
 */
#include "game/GameParams.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/GameEvents.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/LuaMirror.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"

namespace {
// These are namespace-scope objects, so they are constructed during static initialization and no
// call in this file triggers them. The text has to stay equal to the class name it stands for.
TClassRegistration<TGameMinMaxParam, TBaseGameObject> regMinMax("TGameMinMaxParam");
TClassRegistration<TGameObjectCurSubParam, TBaseGameObject> regCur("TGameObjectCurSubParam");
TClassRegistration<TGameObjectParam, TBaseGameObject> regParam("TGameObjectParam");
TClassRegistration<TGameObjectStringParam, TBaseGameObject> regString("TGameObjectStringParam");
TClassRegistration<TGameObjectSubParam, TBaseGameObject> regSub("TGameObjectSubParam");
TClassRegistration<TGameObjectIntParam, TBaseGameObject> regInt("TGameObjectIntParam");
TClassRegistration<TGameObjectVectorParam, TBaseGameObject> regVector("TGameObjectVectorParam");
TClassRegistration<TGameObjectInvisibilityParam, TBaseGameObject> regInvis("TGameObjectInvisibilityParam");

// Reads a numeric field back: a missing field keeps the value, a bad one is reported.
template <class Apply>
void ReadNumberBack(TBaseGameObject* node, const std::string& path, Apply apply) {
  std::string text;
  switch (ReadLuaField(path, text)) {
    case LuaFieldState::Missing:
      WarnMissingField(node, path);
      return;
    case LuaFieldState::Bad:
      ReportBadField(node, path, text);
      return;
    case LuaFieldState::Value:
      // apply parses and stores in one step; its false means the text did not parse and nothing
      // was stored, so it is reported like a field in the Bad state.
      if (!apply(text)) ReportBadField(node, path, text);
      return;
  }
}

// Mutual subscription unless the two are subscribed already (a link that dropped its
// target on deletion keeps the subscription until the target ends).
void LinkOnce(TEngineObject* self, TEngineObject* other) {
  if (!self->IsSubscriber(other)) self->Link(other);
}

// True when the message is the target's own farewell, by either of the two end codes. The sender
// arrives as an interface pointer, so it is compared through GetSelf rather than directly; a null
// target or sender gives false.
bool DropsTarget(IEngineObject* sender, int32_t code, TEngineObject* target) {
  return target && sender && (code == EM_SENDER_IS_NO_LONGER_EXISTS || code == EM_GAME_OBJECT_DELETED) &&
         sender->GetSelf() == target;
}

}  // namespace

// --- floats ---

std::string TGameObjectSubParam::stringValue() { return FloatToString(value_); }

// Text that is no number is reported together with the node's full name, and the stored value
// stays as it was.
void TGameObjectSubParam::stringUpdate(const std::string& text) {
  auto v = TryTextToFloat(text);
  if (!v) {
    tesks2f(text, W1251("TGameObjectSubParam.stringUpdate error: инициализация обьекта ") + GetFullName() +
                      W1251(" неправильным значением"));
    return;
  }
  setValue(float(*v));
}

// The base part is copied for every destination, the number only when the destination is a float
// node too; a null or foreign destination fails the cast.
void TGameObjectSubParam::copyTo(TBaseGameObject* dest) {
  TBaseGameObject::copyTo(dest);
  if (auto* d = dynamic_cast<TGameObjectSubParam*>(dest)) d->setValue(value_);
}

// The number goes out without quotes, unlike integers and texts, which are passed through
// LuaQuote.
void TGameObjectSubParam::WriteMirror(const std::string& luaPath, IMirrorWriter& out) {
  out.Statement(luaPath + "=" + FloatMirrorText(value_));
}

void TGameObjectSubParam::updateToEngine(const std::string& luaPath) {
  ReadNumberBack(this, luaPath, [this](const std::string& text) {
    float v = 0;
    // Returning false here makes ReadNumberBack report the field and leaves the value untouched.
    if (!ParseLuaFloat(text, v)) return false;
    setValue(v);
    return true;
  });
}

// Clamps to the bounds instead of refusing: with bounds 0 and 100, 120 is stored as 100, -5 as 0,
// and 40 as it is.
void TGameObjectCurSubParam::setValue(float v) {
  if (v > upper_) value_ = upper_;
  else if (v < lower_) value_ = lower_;
  else value_ = v;
}

namespace {
// Finds the "cur" node next to a "min" or "max" by name. Gives null when the node has no parent,
// or when the parent has no such child or one of another type, so a bound also works outside a
// ticking parameter.
TGameObjectCurSubParam* SiblingCur(TBaseGameObject* self) {
  TBaseGameObject* p = self->Parent();
  return p ? dynamic_cast<TGameObjectCurSubParam*>(p->findChild("cur")) : nullptr;
}
}  // namespace

// Keeps the bound twice: here for reading, and in the sibling "cur", which clamps against its own
// copy. A change that writes value_ without SetUpper would leave "cur" clamping to the old limit.
void TGameObjectMaxSubParam::setValue(float v) {
  value_ = v;
  if (TGameObjectCurSubParam* cur = SiblingCur(this)) cur->SetUpper(v);
}

// The lower counterpart of the "max" node: a new minimum replaces the 0 that
// TGameObjectParam::Build gives "cur" at the start.
void TGameObjectMinSubParam::setValue(float v) {
  value_ = v;
  if (TGameObjectCurSubParam* cur = SiblingCur(this)) cur->SetLower(v);
}

// --- integers ---

void TGameObjectIntParam::stringUpdate(const std::string& text) {
  auto v = TryTextToInt(text);
  if (!v) {
    tesks2i(text, "TGameObjectIntParam.stringUpdate error " + GetFullName());
    return;
  }
  setValue(*v);
}

// The number is cleared before the base takes the new name and parent, so a reused node does not
// carry over its former value.
void TGameObjectIntParam::reinit(const std::string& name, TBaseGameObject* parent) {
  value_ = 0;
  TGameObjectBaseParam::reinit(name, parent);
}

void TGameObjectIntParam::copyTo(TBaseGameObject* dest) {
  TBaseGameObject::copyTo(dest);
  if (auto* d = dynamic_cast<TGameObjectIntParam*>(dest)) d->setValue(value_);
}

// The integer is written as quoted text: a value of 5 under path p gives p="5". Reading back
// parses that text again with TryTextToInt.
void TGameObjectIntParam::WriteMirror(const std::string& luaPath, IMirrorWriter& out) {
  out.Statement(luaPath + "=" + LuaQuote(std::to_string(value_)));
}

void TGameObjectIntParam::updateToEngine(const std::string& luaPath) {
  ReadNumberBack(this, luaPath, [this](const std::string& text) {
    auto v = TryTextToInt(text);
    if (!v) return false;
    setValue(*v);
    return true;
  });
}

// --- texts ---

void TGameObjectStringParam::reinit(const std::string& name, TBaseGameObject* parent) {
  value_.clear();
  TGameObjectBaseParam::reinit(name, parent);
}

void TGameObjectStringParam::copyTo(TBaseGameObject* dest) {
  TBaseGameObject::copyTo(dest);
  if (auto* d = dynamic_cast<TGameObjectStringParam*>(dest)) d->value_ = value_;
}

void TGameObjectStringParam::WriteMirror(const std::string& luaPath, IMirrorWriter& out) {
  out.Statement(luaPath + "=" + LuaQuote(value_));
}

// A missing or bad field counts as empty text here, so it erases the value without a report,
// whereas a numeric node in the same case keeps its value.
void TGameObjectStringParam::updateToEngine(const std::string& luaPath) {
  std::string text;
  if (ReadLuaField(luaPath, text) != LuaFieldState::Value) text.clear();
  stringUpdate(text);
}

// --- links by name ---

TGameObjectLinkParam::TGameObjectLinkParam() { MakeLinker(); }

TGameObjectLinkParam::TGameObjectLinkParam(const std::string& name, TBaseGameObject* parent)
    : TGameObjectBaseParam(name, parent) {
  MakeLinker();
}

// The linker is a child node named "linker" of the link itself. Both constructors must make it,
// since Defer and CancelDeferred use it without a null check.
void TGameObjectLinkParam::MakeLinker() { linker_ = new TGameLinker("linker", this); }

// Switches the target together with its subscription. A link without a table refuses any value,
// even null; setting the same target again does nothing, which keeps Unlink and LinkOnce from
// running needlessly.
void TGameObjectLinkParam::setValue(TBaseGameObject* obj) {
  if (!table_) {
    EngineError(W1251("TGameObjectLinkParam.setValue error: в ссылке ") + GetFullName() +
                    W1251(" не указана ассоциативная таблица"),
                "mhl");
    return;
  }
  if (obj == target_) return;
  // The old target is unlinked while target_ still points at it; after the assignment below its
  // address would be lost and the subscription would remain.
  if (target_) Unlink(target_);
  if (obj) LinkOnce(this, obj);
  target_ = obj;
}

// Only the pointer is dropped, with no Unlink, because the target is already ending. It is cleared
// before the base handles the message, so nothing run from there can reach the dying object
// through this link.
void TGameObjectLinkParam::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (DropsTarget(sender, code, target_)) target_ = nullptr;
  TGameObjectBaseParam::Message(sender, code, param);
}

void TGameObjectLinkParam::Defer(const std::string& name) { linker_->Arm(table_, this, name); }

void TGameObjectLinkParam::CancelDeferred() { linker_->Disarm(); }

// Takes one of three ways: empty text clears the target, a name found in the table is linked at
// once, and an unknown name is left to the linker. The first two also disarm the linker, otherwise
// an earlier waiting name could later overwrite the newer choice.
void TGameObjectLinkParam::stringUpdate(const std::string& text) {
  if (!table_) {
    EngineError(W1251("TGameObjectLinkParam.stringUpdate error: в ссылке ") + GetFullName() +
                    W1251(" не указана ассоциативная таблица"),
                "mhl");
    return;
  }
  if (text.empty()) {
    setValue(nullptr);
    CancelDeferred();
    return;
  }
  if (TBaseGameObject* found = table_->findChild(text)) {
    setValue(found);
    CancelDeferred();
    return;
  }
  // This path does not call setValue, so a target linked earlier stays in place while the new name
  // waits.
  Defer(text);
}

void TGameObjectLinkParam::copyTo(TBaseGameObject* dest) {
  TBaseGameObject::copyTo(dest);
  if (auto* d = dynamic_cast<TGameObjectLinkParam*>(dest)) {
    // The table must be handed over before the target, because setValue on a link without a table
    // reports an error and returns. Both links then point at the same object; the target is not
    // duplicated.
    d->table_ = table_;
    d->setValue(target_);
  }
}

// Writes the target's name, not its content, and no statement at all for an empty link. On the way
// back a missing field becomes empty text, which clears the link again.
void TGameObjectLinkParam::WriteMirror(const std::string& luaPath, IMirrorWriter& out) {
  if (target_) out.Statement(luaPath + "=" + LuaQuote(target_->Name()));
}

void TGameObjectLinkParam::updateToEngine(const std::string& luaPath) {
  std::string text;
  if (ReadLuaField(luaPath, text) != LuaFieldState::Value) text.clear();
  stringUpdate(text);
}

// Unlike the base link, this one does not search the table itself: even a name that already exists
// there goes through the linker. Empty text still clears the target at once.
void TGameObjectDelayedLinkParam::stringUpdate(const std::string& text) {
  if (!Table()) {
    EngineError(W1251("TGameObjectDelayedLinkParam.stringUpdate error: в ссылке ") + GetFullName() +
                    W1251(" не указана ассоциативная таблица"),
                "mhl");
    return;
  }
  if (text.empty()) setValue(nullptr);
  Defer(text);
}

// The table is looked up once, at construction. If the lookup gives null, the link stays without a
// table, and setValue and stringUpdate report an error until SetTable supplies one.
TGameObjectLink::TGameObjectLink() { SetTable(FindGameObjectSoft("obj")); }
TGameObjectLink::TGameObjectLink(const std::string& name, TBaseGameObject* parent)
    : TGameObjectLinkParam(name, parent) {
  SetTable(FindGameObjectSoft("obj"));
}
TGameMeshLink::TGameMeshLink() { SetTable(FindGameObjectSoft("mesh")); }
TGameMeshLink::TGameMeshLink(const std::string& name, TBaseGameObject* parent) : TGameObjectLinkParam(name, parent) {
  SetTable(FindGameObjectSoft("mesh"));
}
TFractionLink::TFractionLink() { SetTable(FindGameObjectSoft("fractions")); }
TFractionLink::TFractionLink(const std::string& name, TBaseGameObject* parent) : TGameObjectLinkParam(name, parent) {
  SetTable(FindGameObjectSoft("fractions"));
}

// --- links by identifier ---

void TGameObjectFreeLink::setValue(TEngineObject* obj) {
  if (obj == target_) return;
  if (target_) Unlink(target_);
  if (obj) LinkOnce(this, obj);
  target_ = obj;
}

std::string TGameObjectFreeLink::stringValue() { return ObjIdText(target_); }

// Reads an identifier rather than a name. 0 clears the link; text that is no integer, or an
// identifier that resolves to no object, leaves the present target in place.
void TGameObjectFreeLink::stringUpdate(const std::string& text) {
  const std::string context = "TGameObjectFreeLink.stringUpdate error" + GetFullName();
  auto id = TryTextToInt(text);
  if (!id) {
    tesks2i(text, context);
    return;
  }
  if (*id == 0) {
    setValue(nullptr);
    return;
  }
  // Through the table of live objects: an identifier is never an address.
  TEngineObject* obj = ResolveId<TEngineObject>(uint32_t(*id), context);
  if (obj) setValue(obj);
}

// Setting null first also ends the subscription to the old target, so a reused node hears nothing
// more from it.
void TGameObjectFreeLink::reinit(const std::string& name, TBaseGameObject* parent) {
  setValue(nullptr);
  TBaseGameObject::reinit(name, parent);
}

// Same rule as for links by name: forget the ending target first, then let the base process the
// message.
void TGameObjectFreeLink::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (DropsTarget(sender, code, target_)) target_ = nullptr;
  TBaseGameObject::Message(sender, code, param);
}

// --- procedures ---

int TGameObjectMethodParam::Execute(lua_State*) {
  // Without an assigned procedure the call is reported and skipped; both paths return 0.
  if (!proc_) {
    EngineError(W1251("TGameObjectMethodParam.Execute error: обьекту ") + GetFullName() +
                    W1251(" не назначена исполняеммая процедура"),
                "mhl");
    return 0;
  }
  proc_(data_);
  return 0;
}

// --- ticking params ---

TGameObjectParam::TGameObjectParam() { Build(); }
TGameObjectParam::TGameObjectParam(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

// Creates the children that the rest of the code finds by name. "cur" comes before "min" and
// "max", which look it up as a sibling whenever they are set, and starts with a lower bound of 0.
void TGameObjectParam::Build() {
  cur_ = new TGameObjectCurSubParam("cur", this);
  cur_->SetLower(0);
  speed_ = new TGameObjectSubParam("speed", this);
  onTick_ = new TGameObjectParamTick("onTick", this);
  onTick_->SetEventMethod<&TGameObjectParam::onTickFunc>(this);
  min_ = new TGameObjectMinSubParam("min", this);
  max_ = new TGameObjectMaxSubParam("max", this);
}

// The factor 0.001 makes "speed" the change per 1000 units of LastDt: a speed of 5 and a step of
// 40 add 0.2. Storing through setValue clamps the sum, so "cur" stops at its bound. Event data of
// another type counts as a step of zero.
void TGameObjectParam::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  auto* list = dynamic_cast<tTickedObjects*>(eventData);
  const float dt = list ? list->LastDt() : 0.0f;
  cur_->setValue(cur_->value() + speed_->value() * dt * 0.001f);
}

TGameObjectIncDecParam::TGameObjectIncDecParam() { Build(); }
TGameObjectIncDecParam::TGameObjectIncDecParam(const std::string& name, TBaseGameObject* parent)
    : TGameObjectParam(name, parent) {
  Build();
}
// The base constructor has already built "cur", "speed" and the rest, so only the two extra speeds
// are added. No pointers are kept; they are reached by name.
void TGameObjectIncDecParam::Build() {
  new TGameObjectSubParam("incSpeed", this);
  new TGameObjectSubParam("decSpeed", this);
}

void TGameObjectParamP_engine::onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // The base step runs first, so the comparison below sees this tick's value. When "speed" is zero
  // or "cur" rests at a bound, the value repeats and the tick ends there.
  TGameObjectParam::onTickFunc(eventObj, eventData);
  // A change is applied once; the value is kept.
  if (Cur()->value() == lastApplied_) return;
  lastApplied_ = Cur()->value();
  // The player ship's throttle: "max" tunes the engine within the mesh's limits, "cur" is
  // the share of that top speed it flies at. Other ships keep the speeds their orders give.
  TBaseGameObject* table = Parent();
  // The ship is two levels up: this parameter's parent is the parameter list, and the list's
  // parent is the ship. A parameter placed elsewhere fails the cast and drives no engine.
  auto* ship = dynamic_cast<TGameObject*>(table ? table->Parent() : nullptr);
  if (!ship || !PlayerObj || PlayerObj->getPShip() != ship) return;
  TBaseRenderUnit* unit = ship->GetBRU();
  BaseAIUnitClass* bpu = nullptr;
  if (!unit || !unit->GetBPU(bpu) || !bpu) return;
  TBaseGameObject* mesh = ship->GetMesh();
  // The limits belong to the mesh, not the ship; without a "minmax_ph_param" node there the
  // physics unit is left as it is.
  auto* limits = dynamic_cast<TGameMinMaxPhysicParams*>(mesh ? mesh->findChild("minmax_ph_param") : nullptr);
  if (!limits) return;
  bpu->SetEnginePower(limits->Pairs(), Max()->value(), Max()->value());
  bpu->SetSpeedPercent(Cur()->value());
}

void TGameObjectParamP_versatility::onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectParam::onTickFunc(eventObj, eventData);
  if (Cur()->value() != lastApplied_) lastApplied_ = Cur()->value();
}

// --- small lists ---

TGameObjectVectorParam::TGameObjectVectorParam() { Build(); }
TGameObjectVectorParam::TGameObjectVectorParam(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
// The three components are ordinary float children, so each can be set by name; GetVector gathers
// them afresh on every call and no separate vector is stored.
void TGameObjectVectorParam::Build() {
  x_ = new TGameObjectSubParam("x", this);
  y_ = new TGameObjectSubParam("y", this);
  z_ = new TGameObjectSubParam("z", this);
}
D3DVECTOR TGameObjectVectorParam::GetVector() const { return {x_->value(), y_->value(), z_->value()}; }
void TGameObjectVectorParam::SetVector(const D3DVECTOR& v) {
  x_->setValue(v.x);
  y_->setValue(v.y);
  z_->setValue(v.z);
}

TGameMinMaxParam::TGameMinMaxParam() { Build(); }
TGameMinMaxParam::TGameMinMaxParam(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
void TGameMinMaxParam::Build() {
  min_ = new TGameObjectSubParam("min", this);
  max_ = new TGameObjectSubParam("max", this);
}

TGameMinMaxPhysicParams::TGameMinMaxPhysicParams() { Build(); }
TGameMinMaxPhysicParams::TGameMinMaxPhysicParams(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
// These names must match those read in Pairs; a name changed in only one place would no longer be
// found there.
void TGameMinMaxPhysicParams::Build() {
  for (const char* n : {"rollForceMultiply", "rollFading", "rollAngle", "rotateVelocity", "rotateMass", "maxVelocity",
                        "accelerateTime"})
    new TGameMinMaxParam(n, this);
}

TMinMaxPhysicPairs TGameMinMaxPhysicParams::Pairs() {
  TMinMaxPhysicPairs out;
  auto read = [this](const char* name, TMinMaxPhysicPairs::Pair& pair) {
    // A child that is absent or of another type leaves its pair at the default of
    // TMinMaxPhysicPairs, without a report.
    if (auto* p = dynamic_cast<TGameMinMaxParam*>(findChild(name))) pair = {p->Min()->value(), p->Max()->value()};
  };
  read("rollForceMultiply", out.rollForceMultiply);
  read("rollFading", out.rollFading);
  read("rollAngle", out.rollAngle);
  read("rotateVelocity", out.rotateVelocity);
  read("rotateMass", out.rotateMass);
  read("maxVelocity", out.maxVelocity);
  read("accelerateTime", out.accelerateTime);
  return out;
}

TGameObjectInvisibilityParam::TGameObjectInvisibilityParam() { Build(); }
TGameObjectInvisibilityParam::TGameObjectInvisibilityParam(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
void TGameObjectInvisibilityParam::Build() {
  active_ = new TGameObjectIntParam("active", this);
  detected_ = new TGameObjectIntParam("detected", this);
}

// Detection overrides stealth: active 1 with detected 0 gives 1, while active 1 with detected 1
// gives 0. The active flag itself is kept, so the object is invisible again once detected returns
// to 0.
int32_t TGameObjectInvisibilityParam::IsInvisible() const { return detected_->value() == 1 ? 0 : active_->value(); }

// Changes only the active flag, and accepts just 0 and 1; anything else is reported and ignored.
// CheckState relies on that range.
void TGameObjectInvisibilityParam::setValue(int32_t v) {
  if (v != 0 && v != 1) {
    EngineError("TGameObjectInvisibilityParam.setValue error:(_value<>1) and (_value<>0) " + GetFullName(), "mhl");
    return;
  }
  if (active_->value() != v) active_->setValue(v);
}

void TGameObjectInvisibilityParam::stringUpdate(const std::string& text) {
  auto v = TryTextToInt(text);
  if (!v) {
    tesks2i(text, "TGameObjectInvisibilityParam.stringUpdate error " + GetFullName());
    return;
  }
  setValue(*v);
}

// Tells whether either flag changed since the last call, and remembers the new state, so a change
// is reported once. The flags are packed into one number: active alone gives 1, detected alone 2,
// both 3.
bool TGameObjectInvisibilityParam::CheckState() {
  const int32_t state = active_->value() + 2 * detected_->value();
  if (state == lastState_) return false;
  lastState_ = state;
  return true;
}

TGameObjectParams::TGameObjectParams() { Build(); }
TGameObjectParams::TGameObjectParams(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}
// The child names are the keys for Param and SetupTicks. Three entries need their own classes for
// extra behaviour or children; the others are plain ticking parameters.
void TGameObjectParams::Build() {
  new TGameObjectParam("durability", this);
  new TGameObjectParam("armor", this);
  new TGameObjectParamP_versatility("versatility", this);
  new TGameObjectParam("power", this);
  new TGameObjectParamP_engine("p_engine", this);
  new TGameObjectIncDecParam("force_charge", this);
  for (const char* n : {"sensibility", "invisibility", "damagefactor", "defencefactor", "capacity", "shield",
                        "temperature"})
    new TGameObjectParam(n, this);
}

// Gives null for an unknown name as well as for a child that is not a ticking parameter, so
// callers have to check.
TGameObjectParam* TGameObjectParams::Param(const std::string& name) {
  return dynamic_cast<TGameObjectParam*>(findChild(name));
}

// Sets the tick of each listed parameter explicitly, on or off, so the result does not depend on
// the state before the call. A parameter switched off keeps its value but no longer moves by its
// "speed"; a name without a node is skipped.
void TGameObjectParams::SetupTicks() {
  static const std::pair<const char*, bool> kOrder[] = {
      {"sensibility", false}, {"versatility", true}, {"invisibility", false}, {"damagefactor", false},
      {"defencefactor", false}, {"durability", true}, {"armor", true}, {"power", true},
      {"p_engine", true}, {"force_charge", true}, {"capacity", false}, {"shield", true},
      {"temperature", true}};
  for (const auto& [name, on] : kOrder) {
    TGameObjectParam* p = Param(name);
    if (!p) continue;
    if (on) p->OnTick()->Activate();
    else p->OnTick()->Deactivate();
  }
}
