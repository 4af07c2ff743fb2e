#pragma once
// Typed values of game objects. Each value is a node of the object tree, so scripts reach
// it by path, read and write it as text, and the Lua mirror copies it in and out.
#include <cstdint>
#include <string>

#include "core/VarList.h"
#include "game/BaseGameObject.h"
#include "physics/BaseAIUnit.h"

class TGameLinker;
class TGameObjectParamTick;

// The base of values that can announce a change.
class TGameObjectBaseParam : public TBaseGameObject {
  GAME_OBJECT_CLASS(TGameObjectBaseParam)
 public:
  using ChangeProc = void (*)(void* data, int32_t value);
  TGameObjectBaseParam() = default;
  TGameObjectBaseParam(const std::string& name, TBaseGameObject* parent) : TBaseGameObject(name, parent) {}
  void SetChangeNotification(ChangeProc proc, void* data) {
    changeProc_ = proc;
    changeData_ = data;
  }

 protected:
  void DoChange(int32_t value) {
    if (changeProc_) changeProc_(changeData_, value);
  }

 private:
  ChangeProc changeProc_ = nullptr;
  void* changeData_ = nullptr;
};

// A 32-bit float.
class TGameObjectSubParam : public TGameObjectBaseParam {
  GAME_OBJECT_CLASS(TGameObjectSubParam)
 public:
  TGameObjectSubParam() = default;
  TGameObjectSubParam(const std::string& name, TBaseGameObject* parent) : TGameObjectBaseParam(name, parent) {}
  virtual void setValue(float v) { value_ = v; }
  float value() const { return value_; }
  std::string stringValue() override;
  void stringUpdate(const std::string& text) override;
  float singleValue() override { return value_; }
  void copyTo(TBaseGameObject* dest) override;
  void WriteMirror(const std::string& luaPath, IMirrorWriter& out) override;
  void updateToEngine(const std::string& luaPath) override;

 protected:
  float value_ = 0;
};

// A float kept between a lower and an upper bound when it is set.
class TGameObjectCurSubParam : public TGameObjectSubParam {
  GAME_OBJECT_CLASS(TGameObjectCurSubParam)
 public:
  TGameObjectCurSubParam() = default;
  TGameObjectCurSubParam(const std::string& name, TBaseGameObject* parent) : TGameObjectSubParam(name, parent) {}
  void setValue(float v) override;
  float Upper() const { return upper_; }
  float Lower() const { return lower_; }
  void SetUpper(float v) { upper_ = v; }
  void SetLower(float v) { lower_ = v; }

 private:
  float upper_ = 1e9f;
  float lower_ = -1e9f;
};

// The "max" of a ticking param: setting it sets the upper bound of the param's "cur".
class TGameObjectMaxSubParam : public TGameObjectSubParam {
  GAME_OBJECT_CLASS(TGameObjectMaxSubParam)
 public:
  TGameObjectMaxSubParam() = default;
  TGameObjectMaxSubParam(const std::string& name, TBaseGameObject* parent) : TGameObjectSubParam(name, parent) {}
  void setValue(float v) override;
};

// The "min" of a ticking param: setting it sets the lower bound of the param's "cur".
class TGameObjectMinSubParam : public TGameObjectSubParam {
  GAME_OBJECT_CLASS(TGameObjectMinSubParam)
 public:
  TGameObjectMinSubParam() = default;
  TGameObjectMinSubParam(const std::string& name, TBaseGameObject* parent) : TGameObjectSubParam(name, parent) {}
  void setValue(float v) override;
};

// A 32-bit signed integer; travels through Lua as a string.
class TGameObjectIntParam : public TGameObjectBaseParam {
  GAME_OBJECT_CLASS(TGameObjectIntParam)
 public:
  TGameObjectIntParam() = default;
  TGameObjectIntParam(const std::string& name, TBaseGameObject* parent) : TGameObjectBaseParam(name, parent) {}
  virtual void setValue(int32_t v) {
    value_ = v;
    DoChange(v);
  }
  int32_t value() const { return value_; }
  void Increment() { ++value_; }
  std::string stringValue() override { return NumToStrInt(value_); }
  void stringUpdate(const std::string& text) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  void copyTo(TBaseGameObject* dest) override;
  void WriteMirror(const std::string& luaPath, IMirrorWriter& out) override;
  void updateToEngine(const std::string& luaPath) override;

 protected:
  static std::string NumToStrInt(int32_t v) { return std::to_string(v); }
  int32_t value_ = 0;
};

// An integer that is never mirrored into Lua or read back.
class TGameObjectIntNonSavedParam : public TGameObjectIntParam {
  GAME_OBJECT_CLASS(TGameObjectIntNonSavedParam)
 public:
  TGameObjectIntNonSavedParam() = default;
  TGameObjectIntNonSavedParam(const std::string& name, TBaseGameObject* parent)
      : TGameObjectIntParam(name, parent) {}
  void WriteMirror(const std::string&, IMirrorWriter&) override {}
  void updateToEngine(const std::string&) override {}
};

// A text.
class TGameObjectStringParam : public TGameObjectBaseParam {
  GAME_OBJECT_CLASS(TGameObjectStringParam)
 public:
  TGameObjectStringParam() = default;
  TGameObjectStringParam(const std::string& name, TBaseGameObject* parent) : TGameObjectBaseParam(name, parent) {}
  void setValue(const std::string& v) { value_ = v; }
  const std::string& value() const { return value_; }
  std::string stringValue() override { return value_; }
  void stringUpdate(const std::string& text) override { value_ = text; }
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  void copyTo(TBaseGameObject* dest) override;
  void WriteMirror(const std::string& luaPath, IMirrorWriter& out) override;
  void updateToEngine(const std::string& luaPath) override;

 private:
  std::string value_;
};

// A link by name to a node of a lookup table (a list node). A name not in the table yet
// is looked up again at the next "linked" tick, so scripts may name objects they create
// later in the same frame.
class TGameObjectLinkParam : public TGameObjectBaseParam {
  GAME_OBJECT_CLASS(TGameObjectLinkParam)
 public:
  TGameObjectLinkParam();
  TGameObjectLinkParam(const std::string& name, TBaseGameObject* parent);
  virtual void setValue(TBaseGameObject* obj);
  TBaseGameObject* getValue() const { return target_; }
  TBaseGameObject* Table() const { return table_; }
  void SetTable(TBaseGameObject* table) { table_ = table; }
  TGameLinker* Linker() const { return linker_; }
  std::string stringValue() override { return target_ ? target_->Name() : std::string(); }
  void stringUpdate(const std::string& text) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void copyTo(TBaseGameObject* dest) override;
  void WriteMirror(const std::string& luaPath, IMirrorWriter& out) override;
  void updateToEngine(const std::string& luaPath) override;

 protected:
  // Hands the name to the linker for the next "linked" tick.
  void Defer(const std::string& name);
  void CancelDeferred();

 private:
  void MakeLinker();

  TBaseGameObject* target_ = nullptr;
  TBaseGameObject* table_ = nullptr;
  TGameLinker* linker_ = nullptr;
};

// A link that always resolves its name at the next "linked" tick.
class TGameObjectDelayedLinkParam : public TGameObjectLinkParam {
  GAME_OBJECT_CLASS(TGameObjectDelayedLinkParam)
 public:
  TGameObjectDelayedLinkParam() = default;
  TGameObjectDelayedLinkParam(const std::string& name, TBaseGameObject* parent)
      : TGameObjectLinkParam(name, parent) {}
  void stringUpdate(const std::string& text) override;
};

// Links whose table is fixed: "obj", "mesh", "fractions".
class TGameObjectLink : public TGameObjectLinkParam {
  GAME_OBJECT_CLASS(TGameObjectLink)
 public:
  TGameObjectLink();
  TGameObjectLink(const std::string& name, TBaseGameObject* parent);
};
class TGameMeshLink : public TGameObjectLinkParam {
  GAME_OBJECT_CLASS(TGameMeshLink)
 public:
  TGameMeshLink();
  TGameMeshLink(const std::string& name, TBaseGameObject* parent);
};
class TFractionLink : public TGameObjectLinkParam {
  GAME_OBJECT_CLASS(TFractionLink)
 public:
  TFractionLink();
  TFractionLink(const std::string& name, TBaseGameObject* parent);
};

// A link to any engine object by its identifier. Never mirrored: an identifier names an
// object of this run only.
class TGameObjectFreeLink : public TBaseGameObject {
  GAME_OBJECT_CLASS(TGameObjectFreeLink)
 public:
  TGameObjectFreeLink() = default;
  TGameObjectFreeLink(const std::string& name, TBaseGameObject* parent) : TBaseGameObject(name, parent) {}
  virtual void setValue(TEngineObject* obj);
  TEngineObject* getValue() const { return target_; }
  std::string stringValue() override;
  void stringUpdate(const std::string& text) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void WriteMirror(const std::string&, IMirrorWriter&) override {}
  void updateToEngine(const std::string&) override {}

 private:
  TEngineObject* target_ = nullptr;
};

// A procedure scripts run through engine_Execute.
class TGameObjectMethodParam : public TBaseGameObject {
  GAME_OBJECT_CLASS(TGameObjectMethodParam)
 public:
  using Proc = void (*)(void* data);
  TGameObjectMethodParam() = default;
  TGameObjectMethodParam(const std::string& name, TBaseGameObject* parent) : TBaseGameObject(name, parent) {}
  void setValue(Proc proc, void* data) {
    proc_ = proc;
    data_ = data;
  }
  int Execute(lua_State* L) override;

 private:
  Proc proc_ = nullptr;
  void* data_ = nullptr;
};

// A value that changes every frame at its speed and stays between its bounds.
class TGameObjectParam : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectParam)
 public:
  TGameObjectParam();
  TGameObjectParam(const std::string& name, TBaseGameObject* parent);
  TGameObjectCurSubParam* Cur() const { return cur_; }
  TGameObjectSubParam* Speed() const { return speed_; }
  TGameObjectParamTick* OnTick() const { return onTick_; }
  TGameObjectMinSubParam* Min() const { return min_; }
  TGameObjectMaxSubParam* Max() const { return max_; }
  std::string stringValue() override { return cur_->stringValue(); }
  void stringUpdate(const std::string& text) override { cur_->stringUpdate(text); }
  float singleValue() override { return cur_->value(); }
  // The handler of "onTick"; the event data is the ticking list, which knows the frame
  // time.
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);

 private:
  void Build();

  TGameObjectCurSubParam* cur_ = nullptr;
  TGameObjectSubParam* speed_ = nullptr;
  TGameObjectParamTick* onTick_ = nullptr;
  TGameObjectMinSubParam* min_ = nullptr;
  TGameObjectMaxSubParam* max_ = nullptr;
};

class TGameObjectIncDecParam : public TGameObjectParam {
  GAME_OBJECT_CLASS(TGameObjectIncDecParam)
 public:
  TGameObjectIncDecParam();
  TGameObjectIncDecParam(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

// The ship's engine power. The ship's physics takes the new value once ships exist; until
// then the param remembers the value last applied.
class TGameObjectParamP_engine : public TGameObjectParam {
  GAME_OBJECT_CLASS(TGameObjectParamP_engine)
 public:
  TGameObjectParamP_engine() = default;
  TGameObjectParamP_engine(const std::string& name, TBaseGameObject* parent) : TGameObjectParam(name, parent) {}
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  float LastApplied() const { return lastApplied_; }

 private:
  float lastApplied_ = 0;
};

// The player ship's handling, applied the same way.
class TGameObjectParamP_versatility : public TGameObjectParam {
  GAME_OBJECT_CLASS(TGameObjectParamP_versatility)
 public:
  TGameObjectParamP_versatility() = default;
  TGameObjectParamP_versatility(const std::string& name, TBaseGameObject* parent)
      : TGameObjectParam(name, parent) {}
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  float LastApplied() const { return lastApplied_; }

 private:
  float lastApplied_ = 0;
};

class TGameObjectVectorParam : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectVectorParam)
 public:
  TGameObjectVectorParam();
  TGameObjectVectorParam(const std::string& name, TBaseGameObject* parent);
  D3DVECTOR GetVector() const;
  void SetVector(const D3DVECTOR& v);

 private:
  void Build();
  TGameObjectSubParam* x_ = nullptr;
  TGameObjectSubParam* y_ = nullptr;
  TGameObjectSubParam* z_ = nullptr;
};

class TGameMinMaxParam : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMinMaxParam)
 public:
  TGameMinMaxParam();
  TGameMinMaxParam(const std::string& name, TBaseGameObject* parent);
  TGameObjectSubParam* Min() const { return min_; }
  TGameObjectSubParam* Max() const { return max_; }

 private:
  void Build();
  TGameObjectSubParam* min_ = nullptr;
  TGameObjectSubParam* max_ = nullptr;
};

class TGameMinMaxPhysicParams : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMinMaxPhysicParams)
 public:
  TGameMinMaxPhysicParams();
  TGameMinMaxPhysicParams(const std::string& name, TBaseGameObject* parent);
  // The pairs as the physics unit's versatility and engine power take them.
  TMinMaxPhysicPairs Pairs();

 private:
  void Build();
};

class TGameObjectInvisibilityParam : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectInvisibilityParam)
 public:
  TGameObjectInvisibilityParam();
  TGameObjectInvisibilityParam(const std::string& name, TBaseGameObject* parent);
  int32_t IsInvisible() const;
  void setValue(int32_t v);
  std::string stringValue() override { return std::to_string(IsInvisible()); }
  void stringUpdate(const std::string& text) override;
  // active + 2 x detected against the state last applied; true (and the new state kept)
  // when the owner must update its stealth effects.
  bool CheckState();
  TGameObjectIntParam* Active() const { return active_; }
  TGameObjectIntParam* Detected() const { return detected_; }

 private:
  void Build();
  TGameObjectIntParam* active_ = nullptr;
  TGameObjectIntParam* detected_ = nullptr;
  int32_t lastState_ = 0;
};

// The "param" table of every ship.
class TGameObjectParams : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectParams)
 public:
  TGameObjectParams();
  TGameObjectParams(const std::string& name, TBaseGameObject* parent);
  // Switches on the ticks of the values that change over time and off those of the
  // others; until then no value of the table ticks.
  void SetupTicks();
  TGameObjectParam* Param(const std::string& name);

 private:
  void Build();
};
