/*
 * Animates one property of a bound control between a begin and an end value. Start loads the
 * counters and turns ticking on; each Tick uses up the delay first, then turns the time left into
 * a position t from 0 to 1, sends it through a curve and applies the result to the control. When
 * the last pass is over, the variator stops, runs its completion command and starts the next
 * variator if one is linked. The small classes at the end differ in which control they accept and
 * which setter they call, and the last function registers them by name.
 */
#include "interface/IE_Variators.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ClassManager.h"
#include "core/LuaMachine.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_LabelNode.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "physics/GameCamera.h"
#include "platform/win/text.h"

namespace {

// The order is that of the curve constants, because the index found here is stored as the curve
// and used again to give the name back.
constexpr const char* kCurveNames[] = {"EXTERNAL", "LINE", "SQR", "SQRT", "SIN", "LAMBDA"};
constexpr double kPi = 3.14159265358979323846;

// Hexadecimal ARGB text as written, a six-digit colour keeping alpha 0; false when the
// text is no hexadecimal number.
bool ReadHexColour(const std::string& text, int32_t& out) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char ch : text) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return false;
    v = v * 16 + uint32_t(d);
  }
  // The bits are kept as they are, so a colour with high alpha such as "80FF0000" is a negative
  // number here.
  out = int32_t(v);
  return true;
}

}  // namespace

TVariator::TVariator() {
  // Never drawn, never given input, ticked only while it runs.
  visible_ = false;
  enabled_ = false;
  focused_ = false;
  ticked_ = false;
}

TVariator::~TVariator() {
  // The chunk kept for EXTERNAL goes with the variator.
  if (!compiledFrom_.empty() && LuaMachine && LuaMachine->State()) {
    lua_State* L = LuaMachine->State();
    lua_pushlightuserdata(L, this);
    // Setting nil removes the registry entry. Its key is this object's address, which a later
    // variator may get again and would then find the old function under.
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

int TVariator::RoundInt(float v) {
  const double r = std::nearbyint(double(v));
  return r > 2147483647.0 ? 2147483647 : r < -2147483648.0 ? int(-2147483647 - 1) : int(r);
}

void TVariator::SetControlName(const std::string& name) {
  TSimpleNode* node = FindControl(name, false);
  // A control of the wrong class counts as not found. This check is what allows the static casts
  // in the Apply methods.
  if (node && !Accepts(node)) node = nullptr;
  control_.Set(node);
  if (!node)
    InterfaceError("TVariator.SetControlName fault: control not found - " + name + ", variation name - " + Name(), 2);
}

// Upper and lower case are alike. An unknown name is reported and the curve set before stays.
void TVariator::SetFunctionName(const std::string& name) {
  const std::string upper = plat::Cp1251UpperStr(name);
  for (int i = 0; i <= vcLambda; ++i) {
    if (upper == kCurveNames[i]) {
      curve_ = i;
      return;
    }
  }
  InterfaceError("TVariator.SetFunctionName fault: unknow fuinction name - " + name + ", variation name - " + Name(), 2);
}

void TVariator::SetNextVarName(const std::string& name) {
  TSimpleNode* found = nullptr;
  if (Parent()) {
    int failed = 0;
    found = Parent()->ChildByName(name, false, failed);
  }
  // The successor must be a variator found through the same parent; anything else clears the link
  // and is reported.
  auto* next = dynamic_cast<TVariator*>(found);
  next_.Set(next);
  if (!next)
    InterfaceError("TVariator.SetNextVarName fault: unknow variation name - " + name + ", variation name - " + Name(), 2);
}

// Begins from the first pass whatever the state, so calling it during a run starts over. It
// changes nothing on the control yet; the first value is applied by a later Tick.
void TVariator::Start() {
  forward_ = true;
  // The delay is loaded only here, so it comes before the first pass and not between repeats.
  delayLeft_ = activation_;
  timeLeft_ = time_;
  t_ = 0;
  passesLeft_ = repeat_;
  paused_ = false;
  SetTicked(true);
}

void TVariator::Stop() {
  SetTicked(false);
  paused_ = false;
}

// Pausing only stops the ticks and keeps all counters, so the run resumes where it was. The flag
// is set only for a running variator, which means that unpausing one that was stopped or never
// started does nothing.
void TVariator::SetPaused(bool on) {
  if (on) {
    if (Ticked()) {
      SetTicked(false);
      paused_ = true;
    }
  } else if (paused_) {
    SetTicked(true);
    paused_ = false;
  }
}

void TVariator::ExeMethod(const std::string& name) {
  if (name == "STARTVAR") Start();
  else if (name == "STOPVAR") Stop();
  else TScriptNode::ExeMethod(name);
}

// Maps the position t to a weight, where 0 stands for the begin value and 1 for the end value. SIN
// runs through a full wave, so it swings to 1, back through 0 to -1 and ends at 0, leaving the
// range between the two values. LAMBDA rises slowly and then steeply to its peak at t = 1, where
// 3510 * exp(-8.163) is very nearly 1.
float TVariator::Curve(float t) {
  switch (curve_) {
    case vcExternal: return External(t);
    case vcSqr: return t * t;
    case vcSqrt: return std::sqrt(std::max(t, 0.0f));
    case vcSin: return float(std::sin(2 * kPi * double(t)));
    case vcLambda: return float(3510.0 * std::pow(double(t), 8.163) * std::exp(-8.163 * double(t)));
    default: return t;
  }
}

// vpr := t, then "vpr" + EXTFUNC, compiled once per text and kept in the registry under
// this variator; f is vpr afterwards. Text that does not set vpr leaves t.
float TVariator::External(float t) {
  if (!LuaMachine || !LuaMachine->State()) return t;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  lua_pushlightuserdata(L, this);
  lua_rawget(L, LUA_REGISTRYINDEX);
  // Compiled again when nothing is kept under this key or the text has changed since.
  if (!lua_isfunction(L, -1) || compiledFrom_ != extFunc_) {
    lua_pop(L, 1);
    compiledFrom_ = extFunc_;
    // The text is the rest of an assignment: "=vpr*vpr" becomes "vpr=vpr*vpr", which turns 0.5
    // into 0.25.
    const std::string chunk = "vpr" + extFunc_;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "variator EXTFUNC") != 0) {
      ReportLuaError(L, "TVariator EXTFUNC");
      lua_settop(L, top);
      // A chunk that does not compile is kept as a function that does nothing, so the
      // error is said once, not every tick.
      luaL_loadstring(L, "");
    }
    lua_pushlightuserdata(L, this);
    // The copy goes into the registry and the function itself stays on the stack, ready for the
    // call below.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_pushliteral(L, "vpr");
  lua_pushnumber(L, double(t));
  // Raw access goes past any metamethods on the globals table, both here and when the result is
  // read.
  lua_rawset(L, LUA_GLOBALSINDEX);
  // The plain position is the answer whenever the chunk fails or leaves something that is no
  // number.
  float f = t;
  if (lua_pcall(L, 0, 0, 0) != 0) {
    ReportLuaError(L, "TVariator EXTFUNC");
  } else {
    lua_pushliteral(L, "vpr");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isnumber(L, -1)) f = float(lua_tonumber(L, -1));
  }
  // Puts the stack back to its height at entry on every path, so ticking cannot fill it up.
  lua_settop(L, top);
  return f;
}

// Mixes alpha, red, green and blue separately, since blending the packed number would carry from
// one channel into the next. Halfway from 0x00 to 0xFF a channel becomes 128.
uint32_t TVariator::MixColour(float f) const {
  const uint32_t a = uint32_t(begin_), b = uint32_t(end_);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float from = float((a >> shift) & 0xFF) / 255.0f, to = float((b >> shift) & 0xFF) / 255.0f;
    const float mixed = from + f * (to - from);
    // The limits are needed because a curve may leave 0 to 1, as SIN does, and a value outside a
    // byte would spill into other channels.
    const int byte = std::clamp(RoundInt(mixed * 255.0f + 0.5f), 0, 255);
    out |= uint32_t(byte) << shift;
  }
  return out;
}

// More than a getter: it also applies the value to the control, and Tick relies on that.
float TVariator::GetValue() {
  const float f = Curve(t_);
  if (!NeedsControl() || Control()) Apply(f);
  return Value(f);
}

void TVariator::Tick(int dt) {
  TScriptNode::Tick(dt);
  // While the control is missing, neither the delay nor the pass time runs.
  if (NeedsControl() && !Control()) return;
  if (delayLeft_ != 0) {
    // What a tick has left over after the delay is not passed on. With a delay of 30 and ticks of
    // 20, the second tick ends the delay and the third is the first to move the value.
    delayLeft_ = std::max(0, delayLeft_ - dt);
    return;
  }
  timeLeft_ = std::max(0, timeLeft_ - dt);
  // The share of the pass still to go. With a time of 1000 and 250 gone it is 0.75, so t is 0.25
  // forward and 0.75 backward. The division needs a time above zero, which SetProperty enforces.
  const float left = float(timeLeft_) / float(time_);
  t_ = forward_ ? 1.0f - left : left;
  GetValue();
  // The time left was cut off at zero, so the last tick of a pass has already applied exactly 1,
  // or 0 on the way back, however long the tick was.
  if (timeLeft_ > 0) return;
  // A repeat of 0 runs without end. Otherwise the counter holds the passes including this one: 3
  // goes to 2, then to 1, and the third pass finishes.
  if (repeat_ != 0 && passesLeft_ <= 1) {
    Finish();
    return;
  }
  --passesLeft_;
  timeLeft_ = time_;
  // With REVERSE every second pass runs from end to begin. Each direction counts as a pass, so
  // there and back needs a repeat of 2.
  if (reverse_) forward_ = !forward_;
}

void TVariator::Finish() {
  // Stopping comes first, so that a completion command which starts this variator again is not
  // undone.
  Stop();
  // Plain Lua: the current control and "slf" stay as they are.
  if (!onComplete_.empty() && iTools) iTools->RunLuaCommand(onComplete_);
  if (auto* next = dynamic_cast<TVariator*>(next_.Get())) next->Start();
}

// Turns script text into fields. An exception from a conversion or a check ends in the handler
// below, which reports keyword and value and returns false; unknown keywords go to the base class.
bool TVariator::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "CONTROL") {
      SetControlName(value);
    } else if (keyword == "BEGINVALUE" || keyword == "ENDVALUE") {
      int32_t v = 0;
      if (ColourValues()) {
        // Colour variators read the same two keywords as hexadecimal text, the others as whole
        // numbers. Text that is no colour leaves the old value in place.
        if (!ReadHexColour(value, v)) {
          NodePropertyFault("TVarColor.SetProperty fault: control - ", Name(), keyword, value);
          return false;
        }
      } else {
        v = NodeIntValue(value);
      }
      (keyword == "BEGINVALUE" ? begin_ : end_) = v;
    } else if (keyword == "TIME") {
      const int v = NodeIntValue(value);
      // A pass of no length would divide by zero every tick.
      if (v <= 0) throw EngineFault("TIME must be above 0");
      time_ = v;
    } else if (keyword == "ACTIVATIONTIME") {
      // A negative delay is taken as none.
      activation_ = std::max(0, NodeIntValue(value));
    } else if (keyword == "FUNCTION") {
      SetFunctionName(value);
    } else if (keyword == "EXTFUNC") {
      extFunc_ = value;
    } else if (keyword == "REPEAT") {
      // Negative counts become 0 and so mean an endless run.
      repeat_ = std::max(0, NodeIntValue(value));
    } else if (keyword == "REVERSE") {
      reverse_ = NodeIntValue(value) != 0;
    } else if (keyword == "NEXTVAR") {
      SetNextVarName(value);
    } else if (keyword == "ONVARCOMPLETE") {
      onComplete_ = value;
    } else if (keyword == "PAUSE") {
      SetPaused(NodeIntValue(value) != 0);
    } else {
      return TScriptNode::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    NodePropertyFault(FaultPrefix(), Name(), keyword, value);
    return false;
  }
  return true;
}

bool TVariator::GetProperty(const std::string& keyword, std::string& value) {
  char buf[32];
  if (keyword == "CONTROL" || keyword == "NEXTVAR") {
    TSimpleNode* n = keyword == "CONTROL" ? Control() : next_.Get();
    // A link that is not set has no name to give, so it is reported as a fault and the value is
    // left alone.
    if (!n) {
      NodePropertyFault("TVariator.GetProperty fault: control - ", Name(), keyword, "");
      return false;
    }
    value = n->Name();
  } else if (keyword == "BEGINVALUE" || keyword == "ENDVALUE") {
    const int32_t v = keyword == "BEGINVALUE" ? begin_ : end_;
    // Always eight digits, so the text can be given back to SetProperty and yields the same bits.
    if (ColourValues()) std::snprintf(buf, sizeof buf, "%08X", unsigned(v));
    else std::snprintf(buf, sizeof buf, "%d", v);
    value = buf;
  } else if (keyword == "TIME" || keyword == "ACTIVATIONTIME" || keyword == "REPEAT") {
    std::snprintf(buf, sizeof buf, "%d", keyword == "TIME" ? time_ : keyword == "REPEAT" ? repeat_ : activation_);
    value = buf;
  } else if (keyword == "FUNCTION") {
    value = kCurveNames[curve_];
  } else if (keyword == "EXTFUNC") {
    value = extFunc_;
  } else if (keyword == "REVERSE") {
    value = NodeBoolText(reverse_);
  } else if (keyword == "ONVARCOMPLETE") {
    value = onComplete_;
  } else if (keyword == "PAUSE") {
    value = NodeBoolText(paused_);
  } else {
    return TScriptNode::GetProperty(keyword, value);
  }
  return true;
}

// Copies the settings. Control and successor are passed on by name, so the copy looks them up from
// its own place in the tree, and one that is not set here leaves the copy's as it was. The
// counters for delay, time and passes are not copied; Start loads them.
void TVariator::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TVariator>(*this, dest);
  TScriptNode::AssignTo(dest);
  if (TSimpleNode* c = Control()) d->SetControlName(c->Name());
  d->begin_ = begin_;
  d->end_ = end_;
  d->time_ = time_;
  d->activation_ = activation_;
  d->curve_ = curve_;
  d->extFunc_ = extFunc_;
  d->repeat_ = repeat_;
  d->reverse_ = reverse_;
  d->onComplete_ = onComplete_;
  if (TSimpleNode* n = next_.Get()) d->SetNextVarName(n->Name());
  d->paused_ = paused_;
}

// Makes a group act as one: starting or stopping it does the same to each variator directly below
// it, so they run side by side. Children of other classes are passed over, and other method names
// go to the base class.
void TVarNode::ExeMethod(const std::string& name) {
  if (name != "STARTVAR" && name != "STOPVAR") {
    TScriptNode::ExeMethod(name);
    return;
  }
  const bool start = name == "STARTVAR";
  for (int i = 0; i < ChildCount(); ++i) {
    if (auto* v = dynamic_cast<TVariator*>(GetChild(i))) {
      if (start) v->Start();
      else v->Stop();
    }
  }
  SetTicked(start);
}

// ---------------------------------------------------------------- the bound classes

#define VANTREL_VARIATOR(ClassName_, NodeClass, ApplyBody)                                   \
  class ClassName_ : public TVariator {                                                      \
   protected:                                                                                \
    bool Accepts(TSimpleNode* n) const override { return dynamic_cast<NodeClass*>(n); }     \
    void Apply(float f) override {                                                           \
      auto* c = static_cast<NodeClass*>(Control());                                         \
      ApplyBody;                                                                             \
    }                                                                                        \
  };

// The colour form of the macro above: the begin and end values are read and written as hexadecimal
// text, and the control gets the channel-wise mix instead of the interpolated number.
#define VANTREL_COLOUR_VARIATOR(ClassName_, NodeClass, Setter)                               \
  class ClassName_ : public TVariator {                                                      \
   protected:                                                                                \
    bool Accepts(TSimpleNode* n) const override { return dynamic_cast<NodeClass*>(n); }     \
    bool ColourValues() const override { return true; }                                      \
    const char* FaultPrefix() const override { return "TVarColor.SetProperty fault: control - "; } \
    void Apply(float f) override { static_cast<NodeClass*>(Control())->Setter(MixColour(f)); } \
  };

// Begin and end values are whole numbers, so finer properties are scaled down below: an opacity of
// 50 is set as 0.5, and an angle value of 1500 as 1.5.
VANTREL_VARIATOR(TVarTop, TRectNode, c->SetTop(RoundInt(Value(f))))
VANTREL_VARIATOR(TVarLeft, TRectNode, c->SetLeft(RoundInt(Value(f))))
VANTREL_VARIATOR(TVarWidth, TRectNode, c->SetWidth(RoundInt(Value(f))))
VANTREL_VARIATOR(TVarHeight, TRectNode, c->SetHeight(RoundInt(Value(f))))
VANTREL_VARIATOR(TVarOpacity, TOpacityNode, c->SetOpacity(Value(f) / 100.0f))
VANTREL_VARIATOR(TVarAngle, TTransformNode, c->SetAngle(Value(f) / 1000.0f))
VANTREL_VARIATOR(TVarImageTop, TImageNode, c->SetImageTop(RoundInt(Value(f))))
VANTREL_VARIATOR(TVarImageLeft, TImageNode, c->SetImageLeft(RoundInt(Value(f))))
VANTREL_VARIATOR(TVarImageWidth, TImageNode, c->SetImageWidth(RoundInt(Value(f))))
VANTREL_VARIATOR(TVarImageHeight, TImageNode, c->SetImageHeight(RoundInt(Value(f))))
// The font size without a new layout: the text keeps its lines while it grows.
VANTREL_VARIATOR(TVarFontSize, TLabelNode, {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", RoundInt(Value(f)));
  c->SetProperty("FONTSIZE", buf);
})
VANTREL_COLOUR_VARIATOR(TVarColor, TPolygonNode, SetFillColor)
VANTREL_COLOUR_VARIATOR(TVarFrameColor, TPolygonNode, SetFrameColor)
VANTREL_COLOUR_VARIATOR(TVarImageColor, TImageNode, SetImageColor)
VANTREL_COLOUR_VARIATOR(TVarTextColor, TLabelNode, SetTextColor)

// Its own control: the game camera's field of view.
class TVarFOV : public TVariator {
 protected:
  // Lets Tick run with no control bound, which would otherwise hold the time still.
  bool NeedsControl() const override { return false; }
  void Apply(float f) override {
    // Without a camera the value is dropped, but the run goes on and completes as usual.
    if (GameCamera) GameCamera->SetFOV(Value(f));
  }
};

// Binds each variator class to the name it is registered under. The registration objects are
// locals, so this happens when the function is called and not during static initialisation. A new
// variator needs a line here besides its class.
void RegisterVariatorClasses() {
  TClassRegistration<TVarTop> top("TVarTop");
  TClassRegistration<TVarLeft> left("TVarLeft");
  TClassRegistration<TVarWidth> width("TVarWidth");
  TClassRegistration<TVarHeight> height("TVarHeight");
  TClassRegistration<TVarImageTop> imageTop("TVarImageTop");
  TClassRegistration<TVarImageLeft> imageLeft("TVarImageLeft");
  TClassRegistration<TVarImageWidth> imageWidth("TVarImageWidth");
  TClassRegistration<TVarImageHeight> imageHeight("TVarImageHeight");
  TClassRegistration<TVarOpacity> opacity("TVarOpacity");
  TClassRegistration<TVarAngle> angle("TVarAngle");
  TClassRegistration<TVarColor> colour("TVarColor");
  TClassRegistration<TVarFrameColor> frameColour("TVarFrameColor");
  TClassRegistration<TVarImageColor> imageColour("TVarImageColor");
  TClassRegistration<TVarTextColor> textColour("TVarTextColor");
  TClassRegistration<TVarFontSize> fontSize("TVarFontSize");
  TClassRegistration<TVarFOV> fov("TVarFOV");
  TClassRegistration<TVarNode> group("TVarNode");
}
