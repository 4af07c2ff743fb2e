// The status engine: each frame it reads the player ship into the status panel and the
// selected ship into the target panel. Texts are set only when they change, so a steady
// frame allocates nothing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <string_view>

#include "core/ClassManager.h"
#include "core/Core.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "game/GameEvents.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "game/SmartLists.h"
#include "game/WorldHooks.h"
#include "interface/DeskTop.h"
#include "interface/IE_VideoNode.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudBars.h"
#include "mission/HudIndicator.h"
#include "mission/HudPointer.h"
#include "mission/Player.h"
#include "mission/PlayerShipRegimes.h"
#include "mission/ShipController.h"
#include "physics/BaseAIUnit.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/text.h"
#include "scene/BRUInterfaces.h"
#include "scene/BaseRenderUnit.h"
#include "scene/GameOps.h"
#include "scene/TargetOps.h"

// Each value is an index into both controls_ and kInfo, so the two lists must keep the same order.
// The two panels must also stand before their parts, because Upload binds in ascending order and a
// part needs its panel's node.
enum TStatusEngine::Control : int {
  cDeflection, cBarEnergy, cPanelEnergy, cMaxEnergy, cMinEnergy, cPowerValue, cOverheat, cBarSpeed, cPointSpeed,
  cMaxSpeed, cMinSpeed, cSpeedValue, cPointMaxSpeed, cCurMaxSpeed, cMachSpeedIcon, cBarTemperature, cForsage,
  cParametersPanel, cCriticalValue, cTargetPanel,
  // Under "ParametersPanel".
  cBackIcon, cSpIcon, cApIcon, cDpIcon, cSpLabel, cApLabel, cDpLabel, cSpBar, cApBar, cDpBar,
  // Under "TargetPanel".
  cTargetViewport, cEnemyShipInfo, cTargetAnimation, cShipName, cTargetSpeed, cRange, cKillMessage,
  cTargetDurabilityBar, cTargetArmorBar, cTargetShieldBar, cControlCount
};

namespace {

using Light = TIndicator::Light;

enum Kind { kAny, kButton, kHelperBar, kParamBar, kViewport };
struct ControlInfo {
  const char* name;
  int parent;  // -1: the desktop
  Kind kind;
};
// The two panels' places in the control list.
constexpr int P = 17, T = 19;
// One row per Control value: the name to look up, the panel it lies under and the class it must
// have. A parent is given as the index of the panel's own row.
const ControlInfo kInfo[] = {
    {"Deflection", -1, kButton}, {"bar_Energy", -1, kButton}, {"panel_Energy", -1, kButton},
    {"MaxEnergy", -1, kButton}, {"MinEnergy", -1, kButton}, {"P_PowerValue", -1, kButton},
    {"Overheat", -1, kButton}, {"bar_Speed", -1, kButton}, {"point_Speed", -1, kButton},
    {"MaxSpeed", -1, kButton}, {"MinSpeed", -1, kButton}, {"P_SpeedValue", -1, kButton},
    {"point_MaxSpeed", -1, kButton}, {"cur_MaxSpeed", -1, kButton}, {"MachSpeedIcon", -1, kButton},
    {"bar_Temperature", -1, kButton}, {"ForsageTransporant", -1, kButton}, {"ParametersPanel", -1, kAny},
    {"itCriticalDamageValue", -1, kButton}, {"TargetPanel", -1, kAny},
    {"p_back_icon", P, kButton}, {"sp_icon", P, kButton}, {"ap_icon", P, kButton}, {"dp_icon", P, kButton},
    {"sp_label", P, kButton}, {"ap_label", P, kButton}, {"dp_label", P, kButton},
    {"sp_bar", P, kHelperBar}, {"ap_bar", P, kHelperBar}, {"dp_bar", P, kHelperBar},
    {"TargetViewport", T, kViewport}, {"EnemyShipInfo", T, kButton}, {"TargetAnimationPanel", T, kButton},
    {"ShipName", T, kButton}, {"SpeedValue", T, kButton}, {"RangeValue", T, kButton},
    {"KillMessage", T, kButton}, {"TargetDurabilityBar", T, kParamBar}, {"TargetArmorBar", T, kParamBar},
    {"TargetShieldBar", T, kParamBar},
};
// This counts rows and does not compare their order with the enum.
static_assert(std::size(kInfo) == 40);

const char* KindName(Kind kind) {
  switch (kind) {
    case kButton: return "TMegaButton";
    case kHelperBar: return "TActiveHelperBar";
    case kParamBar: return "TAHObjParamBar";
    case kViewport: return "TViewportNode";
    default: return "node";
  }
}

// Derived classes pass as well, and kAny accepts whatever node was found.
bool OfKind(TSimpleNode* node, Kind kind) {
  switch (kind) {
    case kButton: return dynamic_cast<TMegaButton*>(node) != nullptr;
    case kHelperBar: return dynamic_cast<TActiveHelperBar*>(node) != nullptr;
    case kParamBar: return dynamic_cast<TAHObjParamBar*>(node) != nullptr;
    case kViewport: return dynamic_cast<TViewportNode*>(node) != nullptr;
    default: return true;
  }
}

// A ratio over a maximum that is not above 0 is 0: a ship without shield or armour is a
// supported case, and NaN must never reach a bar, an alpha or a clip.
float Ratio(float value, float max) {
  // The negated test also sends a NaN maximum to 0. The result is not clamped: 120 over 100 gives
  // 1.2, so callers that need 0..1 limit it themselves.
  if (!(max > 0)) return 0;
  const float r = value / max;
  return std::isfinite(r) ? r : 0;
}

// Truncation toward 0 that stays defined for any float.
int Trunc(double v) {
  // NaN fails the first test and becomes 0; -3e9 becomes -2000000000.
  if (!(v > -2e9)) return v != v ? 0 : -2000000000;
  if (!(v < 2e9)) return 2000000000;
  return int(v);
}
// Rounding with halves to even, as the number formatting rounds.
int Round(double v) { return Trunc(std::nearbyint(std::clamp(v, -2e9, 2e9))); }

struct Gauge {
  float cur = 0, max = 0, min = 0;
};
// A parameter of the object's "param" table; zeros when it has none.
Gauge Read(TBaseGameObject* object, const char* name) {
  Gauge g;
  auto* params = object ? dynamic_cast<TGameObjectParams*>(object->findChild("param")) : nullptr;
  TGameObjectParam* p = params ? params->Param(name) : nullptr;
  if (!p) return g;
  g.cur = p->Cur() ? p->Cur()->value() : 0;
  g.max = p->Max() ? p->Max()->value() : 0;
  g.min = p->Min() ? p->Min()->value() : 0;
  // NaN and infinity become 0, so the comparisons and sums made with a gauge work on finite
  // numbers.
  auto clean = [](float& v) {
    if (!std::isfinite(v)) v = 0;
  };
  clean(g.cur), clean(g.max), clean(g.min);
  return g;
}

// A missing parameter reads as 0, which the callers take as "off".
int32_t IntParam(TBaseGameObject* object, const char* name) {
  auto* p = object ? dynamic_cast<TGameObjectIntParam*>(object->findChild(name)) : nullptr;
  return p ? p->value() : 0;
}

BaseAIUnitClass* PhysicsOf(TBaseGameObject* object) {
  TBaseRenderUnit* unit = hud::UnitOf(object);
  BaseAIUnitClass* bpu = nullptr;
  if (!unit || !unit->GetBPU(bpu)) return nullptr;
  return bpu;
}

float SpeedOf(BaseAIUnitClass* bpu) {
  const float v = bpu ? bpu->GetSpeed() : 0;
  return std::isfinite(v) ? v : 0;
}

// A null node, or one of another class, is passed over, so callers hand in Node(...) without
// testing whether the control was bound. The other setters below do the same.
void Show(TSimpleNode* node, bool on) {
  if (auto* sens = dynamic_cast<TSensNode*>(node); sens && sens->Visible() != on) sens->SetVisible(on);
}

void SetText(TSimpleNode* node, std::string_view text) {
  auto* label = dynamic_cast<TLabelNode*>(node);
  if (label && label->GetText() != text) label->SetText(std::string(text));
}

void SetNumber(TSimpleNode* node, int value, const char* suffix = "") {
  char text[24];
  std::snprintf(text, sizeof text, "%d%s", value, suffix);
  SetText(node, text);
}

void SetAlpha(TSimpleNode* node, int percent) {
  auto* image = dynamic_cast<TImageNode*>(node);
  // Limited before the comparison, so a request for 120 on an image already at 100 sets nothing.
  percent = std::clamp(percent, 0, 100);
  if (image && image->GetImageAlpha() != percent) image->SetImageAlpha(percent);
}

// Clips are set only on an image with a size: the node refuses a clip of a sizeless
// image.
void ClipTop(TImageNode* image, int pixels) {
  if (image && image->ImageHeight() != 0) image->SetImageClipTop(pixels);
}
void ClipBottom(TImageNode* image, int pixels) {
  if (image && image->ImageHeight() != 0) image->SetImageClipBottom(pixels);
}
void ClipLeft(TImageNode* image, int pixels) {
  if (image && image->ImageWidth() != 0) image->SetImageClipLeft(pixels);
}
void ClipRight(TImageNode* image, int pixels) {
  if (image && image->ImageWidth() != 0) image->SetImageClipRight(pixels);
}

// The order is top, then left, the reverse of the usual x, y.
void Place(TSimpleNode* node, int top, int left) {
  if (auto* rect = dynamic_cast<TRectNode*>(node)) {
    rect->SetTop(top);
    rect->SetLeft(left);
  }
}

// Packs alpha, red, green and blue from the highest byte down, each limited to 0..1 first.
// Colour(0.75, 0.5, 0.5, 1) gives 0xFFBF8080: 191.25 rounds to 191 and 127.5 to the even 128.
uint32_t Colour(double r, double g, double b, double a) {
  auto byte = [](double v) { return uint32_t(std::lrint(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255.0)); };
  return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// The distance in thousands with two decimals and a point whatever the locale: the value
// is rounded once, to four significant digits or two decimals, whichever keeps fewer.
void FormatThousands(double d, char* out, size_t size) {
  double v = std::isfinite(d) ? std::max(d, 0.0) / 1000.0 : 0.0;
  if (v >= 100.0) {
    // 123456 becomes 123.456; its logarithm rounds down to 2, the scale is 0.1, and 1235 tenths
    // print as "123.50". Below 100 this step is skipped, so 4567 prints as "4.57".
    const double scale = std::pow(10.0, std::floor(std::log10(v)) - 3);
    v = std::nearbyint(v / scale) * scale;
  }
  // One byte is held back for the terminator, which to_chars does not write. If the number does
  // not fit, the text becomes empty.
  auto [end, ec] = std::to_chars(out, out + size - 1, v, std::chars_format::fixed, 2);
  *(ec == std::errc() ? end : out) = 0;
}

// Compares the exact class, so a regime derived from the named one does not match. This matters
// for TPlayerShipBaseRegime, the base of the other regimes, where a dynamic_cast would accept them
// all.
bool Exactly(TPlayerShipBaseRegime* regime, const std::type_info& type) { return regime && typeid(*regime) == type; }

// Reached through the world hook. The HUD may not exist at that moment, and then nothing is shown.
void SelectedDestroyed(TBaseGameObject*) {
  if (THudHooks* h = Hud()) h->StatusEngine().ShowKillMessage();
}

// The variable exists for its initializer, which installs the hook during static initialization;
// its value is not read.
[[maybe_unused]] const bool statusHooked = (WorldHooks().selectedDestroyed = &SelectedDestroyed, true);

}  // namespace

// ---------------------------------------------------------------- binding

TSimpleNode* TStatusEngine::Node(int control) const { return controls_[control].Get(); }

// Needs a DeskTop, which Upload has tested before calling. A control that is missing or of the
// wrong class leaves its link empty, and the code that updates it then skips it.
void TStatusEngine::Bind(int control, TSimpleNode* under) {
  const ControlInfo& info = kInfo[control];
  TSimpleNode* node = nullptr;
  if (info.parent < 0) {
    uint8_t flag = 0;
    node = DeskTop->GetChild(flag, info.name, true);
  } else if (under) {
    // The names are looked up below the panel, never the panel itself.
    int failed = 0;
    // The panel's children are searched in order and the first match ends the loop.
    for (int i = 0; i < under->ChildCount() && !node; ++i) node = under->GetChild(i)->ChildByName(info.name, false, failed);
    if (!node)
      InterfaceError(std::string("TStatusEngine.Upload fault: control not found - ") + info.name + " in " + under->Name(), 1);
  }
  if (node && !OfKind(node, info.kind)) {
    InterfaceError(std::string("TStatusEngine.Upload fault: ") + info.name + " is a " + node->ClassName() + ", not a " +
                       KindName(info.kind),
                   1);
    node = nullptr;
  }
  controls_[control].Set(node);
}

void TStatusEngine::Upload() {
  static_assert(cParametersPanel == P && cTargetPanel == T && cControlCount == kControls);
  for (TNodeLink& link : controls_) link.Set(nullptr);
  pointer_.Set(nullptr);
  indicator_.Set(nullptr);
  overheat_ = critical_ = false;
  // Starting from 0 means the first frame's strengths, being 0 or more, do not look like a drop.
  sp_ = ap_ = dp_ = 0;
  flash_ = 0;
  targetId_ = 0;
  if (!DeskTop) return;
  uint8_t flag = 0;
  TSimpleNode* node = DeskTop->GetChild(flag, "RocketLockAnimPointer", true);
  if (node && !dynamic_cast<TMovingNode*>(node))
    InterfaceError("TStatusEngine.Upload fault: RocketLockAnimPointer is a " + node->ClassName() + ", not a TMovingNode", 1);
  pointer_.Set(dynamic_cast<TMovingNode*>(node));
  // The indicator panel is the desktop's to report; here it is only looked for.
  int failed = 0;
  indicator_.Set(dynamic_cast<TIndicator*>(DeskTop->ChildByName("IndicatorArray", false, failed)));

  // Ascending order binds rows 17 and 19, the panels, before the rows from 20 on that lie under
  // them.
  for (int c = 0; c < cControlCount; ++c) {
    const int parent = kInfo[c].parent;
    // A panel that is missing was reported once; its parts are not looked for.
    if (parent >= 0 && !Node(parent)) continue;
    Bind(c, parent >= 0 ? Node(parent) : nullptr);
  }
  // The bars start full, so a ship that comes in with its shield or armour already gone still
  // counts as having just lost it in the first frame.
  for (int c : {cSpBar, cApBar, cDpBar})
    if (auto* bar = As<TActiveHelperBar>(c)) bar->SetValue(1.0f);
  // 70 is the resting alpha of the back icon; Tick raises it to 100 for a flash and returns it to
  // 70 afterwards.
  SetAlpha(Node(cBackIcon), 70);
}

TMovingNode* TStatusEngine::RocketPointer() const { return pointer_.As<TMovingNode>(); }

// Without an indicator panel the request is dropped.
void TStatusEngine::SwitchLight(int light, bool on) {
  auto* panel = indicator_.As<TIndicator>();
  if (!panel) return;
  if (on)
    panel->TurnOn(light);
  else
    panel->TurnOff(light);
}

// ---------------------------------------------------------------- the frame

void TStatusEngine::Tick(int dt) {
  // Kept for UpdateEnemyShipInfo, which passes it on to the controller's speed matching.
  dt_ = dt;
  if (flash_ > 0) {
    // The flash starts at 50, so with frames of 16 ms it falls to 34, 18 and 2, and ends in the
    // fourth.
    flash_ -= float(dt);
    if (flash_ <= 0) {
      flash_ = 0;
      spDrop_ = apDrop_ = dpDrop_ = false;
      SetAlpha(Node(cBackIcon), 70);
    }
  }
  if (auto* ship = dynamic_cast<TGameObject*>(hud::PlayerShip())) {
    // sp_, ap_ and dp_ still hold the previous frame's strengths here. UpdateShipInfo overwrites
    // them, so this test has to come before it: 80 then and 75 now is a drop.
    spDrop_ = Read(ship, "shield").cur < sp_;
    apDrop_ = Read(ship, "armor").cur < ap_;
    dpDrop_ = Read(ship, "durability").cur < dp_;
    if (spDrop_) SetAlpha(Node(cSpIcon), 100);
    if (apDrop_) SetAlpha(Node(cApIcon), 100);
    if (dpDrop_) SetAlpha(Node(cDpIcon), 100);
    if (spDrop_ || apDrop_ || dpDrop_) {
      // Each new drop restarts the time, so under steady damage the back icon stays bright. The
      // strength icons follow their own flags, which are worked out anew each frame while there is
      // a ship.
      flash_ = 50;
      SetAlpha(Node(cBackIcon), 100);
    }
    UpdateShipInfo();
  }
  TBaseGameObject* selected = hud::Selected();
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(selected);
  if (scene && scene->SOClass() && scene->SOClass()->value() == 2)
    UpdateEnemyShipInfo(selected);
  else
    HideTargetPanel();
}

// Puts the animation panel in the place of the ship information and view. Clearing the pointer's
// target sends it back toward the centre; in later frames SetTarget sees no change and returns at
// once.
void TStatusEngine::HideTargetPanel() {
  Show(Node(cEnemyShipInfo), false);
  if (auto* panel = As<TSensNode>(cTargetAnimation)) {
    Show(panel, true);
    panel->SetTicked(true);
  }
  Show(Node(cTargetViewport), false);
  Show(Node(cDeflection), false);
  if (TMovingNode* pointer = RocketPointer()) pointer->SetTarget(nullptr);
}

// Callers repeat this in each frame in which their condition holds; no limit on repeats is applied
// here.
void TStatusEngine::PlayEvent(const char* expression) { CallScriptWithExpression("play_ex", expression); }

void TStatusEngine::UpdateShipInfo() {
  auto* ship = dynamic_cast<TGameObject*>(hud::PlayerShip());
  if (!ship) return;
  const Gauge shield = Read(ship, "shield"), armor = Read(ship, "armor"), durability = Read(ship, "durability");
  const Gauge engine = Read(ship, "p_engine"), temperature = Read(ship, "temperature");

  // 1. What the drop test compares with next frame.
  sp_ = shield.cur > 0 ? shield.cur : 0;
  ap_ = armor.cur > 0 ? armor.cur : 0;
  dp_ = durability.cur > 0 ? durability.cur : 0;
  const float dpFrac = Ratio(dp_, durability.max);

  // 2. The shield: its bar still holds last frame's fraction.
  auto* spBar = As<TActiveHelperBar>(cSpBar);
  float spFrac = 0;
  // A maximum below 1 counts as having no shield at all, which lights the dismount lamp and puts
  // out the permanent "off" lamp.
  if (shield.max >= 1) {
    SwitchLight(Light::itShieldDismount, false);
    spFrac = Ratio(sp_, shield.max);
    // Lit in the frame of the crossing: with 0.12 on the bar and 0.08 now it turns on, and next
    // frame the bar already holds 0.08. The bars may therefore be written only after the shield
    // and armour steps.
    if (spFrac < 0.1f && spBar && spBar->Value() >= 0.1f) SwitchLight(Light::itShieldOff, true);
    SwitchLight(Light::itShieldOffPermanent, spFrac < 0.1f);
  } else {
    SwitchLight(Light::itShieldDismount, true);
    SwitchLight(Light::itShieldOffPermanent, false);
  }
  // 3. The armour.
  auto* apBar = As<TActiveHelperBar>(cApBar);
  float apFrac = 0;
  if (armor.max >= 1) {
    SwitchLight(Light::itArmorDismount, false);
    apFrac = Ratio(ap_, armor.max);
    // Armour counts as off at exactly 0, where the shield does so below a tenth.
    if (apFrac == 0 && apBar && apBar->Value() != 0) SwitchLight(Light::itArmorOff, true);
    SwitchLight(Light::itArmorOffPermanent, apFrac == 0);
  } else {
    SwitchLight(Light::itArmorDismount, true);
    SwitchLight(Light::itArmorOffPermanent, false);
  }
  // 4.
  if (spBar) spBar->SetValue(spFrac);
  if (apBar) apBar->SetValue(apFrac);
  if (auto* dpBar = As<TActiveHelperBar>(cDpBar)) dpBar->SetValue(dpFrac);

  // 5. A total outside 0..1, or of a ship with no maxima at all, shows as whole.
  const float maxima = durability.max + armor.max + shield.max;
  // Strengths 50, 0 and 100 against maxima 100, 100 and 200 give 150 / 400 = 0.375, shown further
  // down as "37%".
  float total = maxima > 0 ? (sp_ + ap_ + dp_) / maxima : 1.0f;
  if (!(total >= 0 && total <= 1)) total = 1;

  // 6. The sound calls this leads to have no effect; the value is read as ever.
  const bool critical = dp_ < 30;
  if (critical != critical_) {
    critical_ = critical;
    script_GetVar("i_sound.event_critical_damage");
  }

  // 7. Icons show the strength left, except while they flash a drop.
  if (!spDrop_) SetAlpha(Node(cSpIcon), Trunc((Ratio(sp_, shield.max) * 0.75 + 0.05) * 100));
  // Armour and durability run from 5 to 100 percent, the shield from 5 to 80. Half armour gives
  // 52.5, cut to 52. An empty or absent part keeps 5, so its icon stays faintly visible.
  if (!apDrop_) SetAlpha(Node(cApIcon), Trunc((Ratio(ap_, armor.max) * 0.95 + 0.05) * 100));
  if (!dpDrop_) SetAlpha(Node(cDpIcon), Trunc((double(dpFrac) * 0.95 + 0.05) * 100));

  // 8.
  SetNumber(Node(cSpLabel), Trunc(sp_));
  SetNumber(Node(cApLabel), Trunc(ap_));
  SetNumber(Node(cDpLabel), Trunc(dp_));
  SetNumber(Node(cCriticalValue), Trunc(double(total) * 100), "%");

  // 9, 10. The speed gauge.
  BaseAIUnitClass* bpu = PhysicsOf(ship);
  const float speed = SpeedOf(bpu);
  const float vmax = bpu && std::isfinite(bpu->GetMaxVelocity()) ? bpu->GetMaxVelocity() : 0;
  // Without physics the old number stays, while the bar and labels below work with a speed of 0.
  if (bpu) SetNumber(Node(cSpeedValue), Round(speed));
  auto* barSpeed = As<TImageNode>(cBarSpeed);
  // H is the height in pixels of the whole speed scale; marks, bars and labels below are all
  // measured against it. Without the bar it is 0 and they collapse to one height.
  const int H = barSpeed ? barSpeed->ImageHeight() : 0;
  const TShipController* controller = ShipControllerObj();
  // The throttle is a percentage; without a controller the engine's current value stands in for
  // it.
  const float throttle = controller ? controller->GetThrottle() : engine.cur;
  const float minSpeed = PlayerObj && PlayerObj->PlayerShipMinSpeed() ? PlayerObj->PlayerShipMinSpeed()->value() : 2.0f;
  if (auto* point = As<TImageNode>(cPointSpeed)) {
    // With H 200 and a throttle of 75 the top is 50, and the clip edges are set to 50 and 54.
    const int top = Trunc((1 - double(throttle) / 100) * H);
    ClipTop(point, top);
    ClipBottom(point, top + 4);
  }
  // Capped at 1, as a speed above the maximum would otherwise give a negative clip.
  const float r = std::min(Ratio(speed, vmax), 1.0f);
  ClipTop(barSpeed, Trunc((1 - double(r)) * H));
  SetNumber(Node(cMaxSpeed), Trunc(vmax));
  // minSpeed is a percentage of the top speed: 2 percent of 300 shows as 6.
  SetNumber(Node(cMinSpeed), Trunc(double(vmax) * minSpeed / 100));
  if (auto* point = As<TImageNode>(cPointMaxSpeed)) {
    const int top = Trunc((1 - double(engine.max) / 100) * H);
    ClipTop(point, top);
    ClipBottom(point, top + 4);
  }
  // The engine's maximum is a percentage too: 80 with a top speed of 300 shows as 240.
  SetNumber(Node(cCurMaxSpeed), Trunc(double(engine.max) * vmax / 100));

  // 11, 12.
  UpdateTemperature(temperature.cur);
  // Shown unless the regime is exactly the base class.
  if (PlayerObj) Show(Node(cForsage), !Exactly(PlayerObj->getPShipRegimeForsage(), typeid(TPlayerShipBaseRegime)));

  // 13. Labels ride the speed scale.
  const int T = barSpeed ? barSpeed->Top() : 0;
  auto scaleTop = [&](double f) { return Trunc((1 - f) * H) + T; };
  // The labels follow a shallow curve: left is 60 at half scale and 72 at either end, since 0.25 *
  // 50 = 12.5 is cut to 12. placeLeft mirrors it, with 95 in the middle and 83 at the ends.
  auto placeRight = [&](int c, double f) { Place(Node(c), scaleTop(f), Trunc((f - 0.5) * (f - 0.5) * 50) + 60); };
  placeRight(cSpeedValue, r);
  placeRight(cCurMaxSpeed, double(engine.max) / 100);
  placeRight(cMinSpeed, double(minSpeed) / 100);
  placeRight(cMaxSpeed, 1);

  // 14. The "energy" gauge shows the temperature's headroom.
  const float e = std::clamp(Ratio(temperature.cur, temperature.max), 0.0f, 1.0f);
  Show(Node(cOverheat), false);
  if (auto* bar = As<TImageNode>(cBarEnergy)) {
    if (auto* panel = As<TImageNode>(cPanelEnergy)) bar->SetImageColor(panel->ImageColor());
    // A hotter ship clips more from the top: at a quarter of the maximum temperature, 50 of 200
    // pixels.
    ClipTop(bar, Trunc(double(e) * bar->ImageHeight()));
  }
  const double headroom = double(temperature.max) - temperature.cur;
  // A temperature below 0 would show more headroom than the maximum: with a maximum of 100, a
  // reading of -20 gives 120 and is shown as 100, while 30 gives 70.
  SetNumber(Node(cPowerValue), Trunc(headroom) <= Trunc(temperature.max) ? Round(headroom) : Round(temperature.max));
  SetNumber(Node(cMaxEnergy), Trunc(temperature.max));
  auto placeLeft = [&](int c, double f) { Place(Node(c), scaleTop(f), 95 - Trunc((f - 0.5) * (f - 0.5) * 50)); };
  placeLeft(cPowerValue, 1 - double(e));
  placeLeft(cMinEnergy, 0);
  placeLeft(cMaxEnergy, 1);

  // 15. Overheat: lit when damage effects start burning.
  const bool overheat = ship->DamageFxOn() > 0;
  // Acts on the change from cold to burning; a fire that goes on does not switch the lamp on
  // again.
  if (overheat && !overheat_) SwitchLight(Light::itFire, true);
  overheat_ = overheat;

  // 16. A collision since the last frame.
  if (tOnCollision* collision = ship->OnCollision(); collision && collision->IsFired()) {
    // Cleared at once, so one collision is reported in one frame.
    collision->ClearFired();
    SwitchLight(Light::itImpact, true);
    PlayEvent("i_sound.event_collision");
  }

  // 17. Incoming missiles, and the distance to the nearest.
  if (IntParam(ship, "targetedRocket") != 0) {
    SwitchLight(Light::itMissileApproach, true);
    PlayEvent("i_sound.event_incoming_missile");
    auto* list = dynamic_cast<TSmartList*>(ship->findChild("targetedRocketList"));
    TBaseRenderUnit* own = hud::UnitOf(ship);
    // -1 means no rocket measured yet, which keeps a true distance of 0 apart from "none". Entries
    // without a unit are skipped.
    int32_t nearest = -1;
    int cursor = 0;
    TEngineObject* object = nullptr;
    while (list && own && list->NextTarget(cursor, object)) {
      TBaseRenderUnit* unit = hud::UnitOf(dynamic_cast<TBaseGameObject*>(object));
      if (!unit) continue;
      const int32_t d = hud::Distance(own, unit);
      if (nearest < 0 || d < nearest) nearest = d;
    }
    // Without a rocket in the list there is no distance to show.
    if (nearest >= 0) {
      char text[32];
      FormatThousands(double(nearest), text, sizeof text);
      CallScript("showDistanceToRocket", {std::string_view(text)});
    }
  } else {
    SwitchLight(Light::itMissileApproach, false);
  }

  // 18 - 20.
  const bool mines = IntParam(ship, "targetedMines") != 0;
  SwitchLight(Light::itMineField, mines);
  if (mines) PlayEvent("i_sound.event_mine_field");
  SwitchLight(Light::itRepair, IntParam(ship, "repairedCount") != 0);
  SwitchLight(Light::itFreez, IntParam(ship, "coolingCount") != 0);
  // A single non-null entry in the list is enough, so the search stops there.
  bool aimed = false;
  if (auto* targeted = dynamic_cast<TSmartList*>(ship->findChild("targeted"))) {
    int cursor = 0;
    TEngineObject* object = nullptr;
    while (!aimed && targeted->NextTarget(cursor, object)) aimed = object != nullptr;
  }
  SwitchLight(Light::itOnAim, aimed);
  if (aimed) PlayEvent("i_sound.event_on_aim");

  // 21. Shots at the player since the last frame.
  if (auto* bullets = PlayerObj ? dynamic_cast<TGameObjectIntParam*>(PlayerObj->findChild("targetedBullets")) : nullptr;
      bullets && bullets->value() > 0) {
    // The count is used up here, so the next frame reacts to newer shots only.
    bullets->setValue(0);
    SwitchLight(Light::itOnGunning, true);
  }

  // 22. The first part the ship has decides; a ship with none is not critical.
  const Gauge* decides = shield.max > 0 ? &shield : armor.max > 0 ? &armor : durability.max > 0 ? &durability : nullptr;
  // With a shield of 40 out of 100 this is critical even if the armour is whole; the armour
  // decides only for a ship whose shield maximum is 0. Exactly half is not yet critical. The
  // chosen maximum is above 0, so the division needs no Ratio.
  const bool criticalDamage = decides && decides->cur / decides->max < 0.5f;
  SwitchLight(Light::itCriticalDamage, criticalDamage);
  if (criticalDamage) PlayEvent("i_sound.event_critical_damage");

  // 23, 24.
  TGameObjectInvisibilityParam* invisible = ship->Invisible();
  SwitchLight(Light::itIsDetected,
              invisible && invisible->Active()->value() == 1 && invisible->Detected()->value() == 1);
  SwitchLight(Light::itNormalizeMode, false);

  // 25 - 27.
  ApplyRegimes();
}

void TStatusEngine::ApplyRegimes() {
  if (!PlayerObj) return;
  TPlayerShipBaseRegime* automatic = PlayerObj->getPShipRegimeAuto();
  // Lamps and scripts for this regime act only when its class changes, because the script calls
  // should not repeat each frame. The class is stored before the branches, so an unknown one is
  // reported once as well.
  if (automatic && &typeid(*automatic) != lastAuto_) {
    lastAuto_ = &typeid(*automatic);
    if (Exactly(automatic, typeid(TPlayerShipBaseRegime))) {
      SwitchLight(Light::itBerserkMode, false);
      SwitchLight(Light::itStealthMode, false);
      CallScript("iGame.CorterModeOff");
      CallScript("iGame.StealthModeOff");
    } else if (Exactly(automatic, typeid(TPlayerShipStealthRegime))) {
      SwitchLight(Light::itBerserkMode, false);
      SwitchLight(Light::itStealthMode, true);
      // The other mode is switched off before the new one goes on. The CorterMode calls belong to
      // the berserk regime.
      CallScript("iGame.CorterModeOff");
      CallScript("iGame.StealthModeOn");
    } else if (Exactly(automatic, typeid(TPlayerShipBerserkRegime))) {
      SwitchLight(Light::itBerserkMode, true);
      SwitchLight(Light::itStealthMode, false);
      CallScript("iGame.StealthModeOff");
      CallScript("iGame.CorterModeOn");
    } else {
      EngineError("TStatusEngine.UpdateShipInfo fault: unknow value of Player.getPShipRegimeAuto.getRegimeClass", "mhl");
    }
  }

  // Unlike the automatic regime, this one and the next are applied in each frame. A null regime
  // leaves its lamps as they are.
  TPlayerShipBaseRegime* second = PlayerObj->getPShipRegime2();
  // Stabilization has no lamp of its own here and looks like the plain regime.
  if (Exactly(second, typeid(TPlayerShipBaseRegime)) || Exactly(second, typeid(TPlayerShipStabilizationRegime))) {
    SwitchLight(Light::itFreezeMode, false);
    SwitchLight(Light::itHeatMode, false);
  } else if (Exactly(second, typeid(TPlayerShipHeatRegime))) {
    SwitchLight(Light::itFreezeMode, false);
    SwitchLight(Light::itHeatMode, true);
  } else if (Exactly(second, typeid(TPlayerShipFreezeRegime))) {
    SwitchLight(Light::itFreezeMode, true);
    SwitchLight(Light::itHeatMode, false);
  } else if (second) {
    EngineError("TStatusEngine.UpdateShipInfo fault: unknow value of Player.getPShipRegime2.getRegimeClass", "mhl");
  }

  TPlayerShipBaseRegime* first = PlayerObj->getPShipRegime();
  if (Exactly(first, typeid(TPlayerShipBaseRegime))) {
    SwitchLight(Light::itDefendMode, false);
    SwitchLight(Light::itAttackMode, false);
  } else if (Exactly(first, typeid(TPlayerShipAttackRegime))) {
    SwitchLight(Light::itDefendMode, false);
    SwitchLight(Light::itAttackMode, true);
  } else if (Exactly(first, typeid(TPlayerShipDefenceRegime))) {
    SwitchLight(Light::itDefendMode, true);
    SwitchLight(Light::itAttackMode, false);
  } else if (first) {
    EngineError("TStatusEngine.UpdateShipInfo fault: unknow value of Player.getPShipRegime.getRegimeClass", "mhl");
  }
}

void TStatusEngine::UpdateTemperature(float t) {
  auto* bar = As<TImageNode>(cBarTemperature);
  auto* ship = dynamic_cast<TGameObject*>(hud::PlayerShip());
  if (!bar) return;
  const Gauge g = Read(ship, "temperature");
  const double W = bar->ImageWidth();
  if (!std::isfinite(t)) t = 0;
  if (t >= 0) {
    const double b = Ratio(t, g.max);
    // With W 200 and half the maximum temperature, the left clip is 150 and the right 100, and red
    // rises from 0.5 to 0.75.
    ClipLeft(bar, Trunc((b + 1) * W * 0.5));
    ClipRight(bar, Trunc(W * 0.5));
    bar->SetImageColor(Colour(0.5 + b / 2, 0.5, 0.5, 1));
  } else {
    // The minimum lies below 0: the ratio over it is over its size.
    const double d = g.min < 0 ? double(t) / g.min : 0.0;
    ClipLeft(bar, Trunc(W * 0.5));
    // Mirrors the warm side: with a minimum of -50 and a reading of -25, d is 0.5, the left clip
    // is 100, the right 50, and blue rises to 0.75.
    ClipRight(bar, Trunc((1 - d) * W * 0.5));
    bar->SetImageColor(Colour(0.5, 0.5, 0.5 + d / 2, 1));
  }
}

// ---------------------------------------------------------------- the target panel

void TStatusEngine::UpdateEnemyShipInfo(TBaseGameObject* target) {
  // A standard exception anywhere in the update is reported and ends it for this frame; what was
  // set before it stays.
  try {
    // 1.
    Show(Node(cEnemyShipInfo), true);
    if (auto* panel = As<TSensNode>(cTargetAnimation)) {
      Show(panel, false);
      panel->SetTicked(false);
    }
    // The kill message is hidden only when another object is selected, so it remains while the id
    // is the same, even if the panel was hidden in between.
    if (target->ObjectId() != targetId_) {
      Show(Node(cKillMessage), false);
      targetId_ = target->ObjectId();
    }
    // Any scene object may be a ship: what it lacks reads as empty.
    TBaseGameObject* ship = target;
    auto* model = dynamic_cast<TGameObjectStringParam*>(ship->findChild("spacemodel"));
    // 2.
    if (auto* name = dynamic_cast<TGameObjectStringParam*>(ship->findChild("name")))
      SetText(Node(cShipName), name->value());
    const Gauge durability = Read(ship, "durability"), armor = Read(ship, "armor"), shield = Read(ship, "shield");
    if (auto* bar = As<TActiveHelperBar>(cTargetDurabilityBar)) bar->SetValue(Ratio(durability.cur, durability.max));
    if (auto* bar = As<TActiveHelperBar>(cTargetArmorBar)) bar->SetValue(Ratio(armor.cur, armor.max));
    if (auto* bar = As<TActiveHelperBar>(cTargetShieldBar)) bar->SetValue(Ratio(shield.cur, shield.max));
    // 3. The ship view of the target's model.
    if (auto* view = As<TViewportNode>(cTargetViewport)) {
      Show(view, true);
      // The property is set only if the view does not already show this model, so an unchanged
      // target does not set it again each frame.
      if (model && (view->Mode() != 1 || view->ViewName() != model->value()))
        view->SetProperty("VIEWPORTSHIP", model->value());
    }
    // 4.
    BaseAIUnitClass* bpu = PhysicsOf(ship);
    // Stays 0 without physics, which also keeps the aim mark hidden below.
    int s = 0;
    if (bpu)
      s = Round(SpeedOf(bpu));
    else
      EngineError(W1251("Какая-то лажа при вызове TStatusEngine.UpdateEnemyShipInfo"), "mhl");
    SetNumber(Node(cTargetSpeed), s);
    // 5.
    if (SpeedMatchShown())
      if (TShipController* controller = ShipControllerObj()) controller->MatchSpeedTick(float(dt_));
    // 6.
    TBaseRenderUnit* own = hud::PlayerUnit();
    TBaseRenderUnit* unit = hud::UnitOf(ship);
    // 0 also stands for "not measurable". The aim mark is not misled by it, since without both
    // units there is no projection.
    const int32_t range = own && unit ? hud::Distance(unit, own) : 0;
    SetNumber(Node(cRange), range);
    // 7. The aim mark where shots from the player ship meet a hostile, moving target.
    auto* deflection = As<TMegaButton>(cDeflection);
    if (!deflection) return;
    // Starts hidden, so each missing link in the chain below, from the units to a failed
    // projection, hides the mark.
    bool shown = false;
    int X = 0, Y = 0;
    ITargetOps* targetOps = nullptr;
    if (unit && own)
      if (IGameInterface* ops = unit->GetGameOps()) targetOps = ops->GetTargetOps();
    IScreenProjection* lead = nullptr;
    if (targetOps) targetOps->GetLeadHelperForView(own, lead);
    D3DXVECTOR4 clip{};
    D3DVECTOR screen{};
    if (lead && lead->ProjectToScreen(clip, &screen)) {
      const float sx = ScreenScaleX > 0 ? ScreenScaleX : 1.0f, sy = ScreenScaleY > 0 ? ScreenScaleY : 1.0f;
      // Screen pixels are divided by the scale to get interface units: pixel 800 at scale 2 is
      // 400. A scale of 0 or less counts as 1.
      X = Round(double(screen.x) / sx);
      Y = Round(double(screen.y) / sy);
      // All limits are strict: range under 5000, X from 1 to 1022, Y from 1 to 766, attitude under
      // 50. A target whose rounded speed is 0 gets no mark.
      shown = range < 5000 && s != 0 && X > 0 && X < 1023 && Y > 0 && Y < 767 && PlayerAttitudeTo(ship) < 50;
    }
    Show(deflection, shown);
    if (shown) deflection->CenterAt(X, Y);
  } catch (const std::exception&) {
    EngineError("TStatusEngine.UpdateEnemyShipInfo: AV (added by orrin)", "mhl");
  }
}

void TStatusEngine::ShowKillMessage() {
  Show(Node(cKillMessage), true);
  HideSpeedMatch();
  // Matching stops with the mark, so the next toggle starts it again.
  if (TShipController* controller = ShipControllerObj(); controller && controller->Matching())
    controller->ToggleMatchSpeed();
}

// ---------------------------------------------------------------- speed matching

void TStatusEngine::ShowSpeedMatch() { Show(Node(cMachSpeedIcon), true); }

// The flash has to stop as well, because SpeedMatchShown counts a flashing icon as shown even when
// it is not visible.
void TStatusEngine::HideSpeedMatch() {
  StopSpeedMatchFlash();
  Show(Node(cMachSpeedIcon), false);
}

void TStatusEngine::StartSpeedMatchFlash() {
  // Tested first, so repeated calls do not set the flash again while it runs.
  if (auto* icon = As<TFlashNode>(cMachSpeedIcon); icon && !icon->Flashing()) icon->SetFlash(true);
}

void TStatusEngine::StopSpeedMatchFlash() {
  if (auto* icon = As<TFlashNode>(cMachSpeedIcon); icon && icon->Flashing()) icon->SetFlash(false);
}

bool TStatusEngine::SpeedMatchShown() const {
  // A mark that flashes by hiding is still shown between its flashes.
  auto* icon = As<TFlashNode>(cMachSpeedIcon);
  return icon && (icon->Visible() || icon->Flashing());
}
