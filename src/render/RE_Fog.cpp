/*
 * Turns fog settings into tagged entries in a drawable's render-state lists and can load those
 * settings from Lua. The fog never calls the device: Enable writes the entries, and they take
 * effect when the lists are applied. A changed setting therefore shows only after another Enable,
 * which the changing methods call themselves. The fog depends on the lists and releases itself
 * when they go, while the owner serves only for its name in messages.
 */
#include "render/RE_Fog.h"

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "render/RE_LuaFields.h"

namespace {

// The texts of one fog section, each as an expression over the "mesh" table would give
// it: a string or a number as its text; anything else, or a path through something that
// is not a table, as the empty text.
struct FogSectionTexts {
  std::string length;  // the scripts' length() of the section
  std::string enable, dist, mode, density, colour;
};

void LogLuaFailure(const std::string& what, const std::string& message) {
  std::string line = "Lua error (" + what + "): " + message;
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

void ReadFogTexts(const std::string& meshName, const std::string& sectionName, FogSectionTexts& out) {
  // Emptied first, so after a failed read each text is empty, which the loader takes as a setting
  // not given.
  out = FogSectionTexts{};
  LuaFieldRead request;
  request.global = "mesh";
  request.path = {LuaKey{meshName}, LuaKey{sectionName}};
  request.leaves = {"fogEnable", "fogDist", "fogMode", "fogDensity", "fogColor"};
  request.withLength = true;
  LuaFieldTexts texts;
  std::string error;
  if (!ReadLuaFields(request, texts, error)) {
    LogLuaFailure("mesh \"" + meshName + "\" section \"" + sectionName + "\"", error);
    return;
  }
  out.length = texts.length;
  // The positions follow the order of request.leaves above.
  out.enable = texts.leaves[0];
  out.dist = texts.leaves[1];
  out.mode = texts.leaves[2];
  out.density = texts.leaves[3];
  out.colour = texts.leaves[4];
  if (!texts.lengthError.empty())
    LogLuaFailure("length of mesh \"" + meshName + "\" section \"" + sectionName + "\"", texts.lengthError);
}

}  // namespace

// The tag is made from this object, so several fogs can share the same lists and each removes only
// its own entries.
FogClass::FogClass(IRenderStatesInterface* renderStates, INameInterface* owner)
    : renderStates_(renderStates), owner_(owner), tag_("fog" + ObjToHex(this)) {
  // After this error the fog stays unlinked, and Enable and Disable do nothing.
  if (!renderStates_) {
    EngineError("FogClass.Init: _fRSManager = nil", "mhl");
    return;
  }
  Link(renderStates_);
  if (owner_) Link(owner_);
}

HRESULT FogClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IFogOperationsInterface) {
    *out = static_cast<IFogOperationsInterface*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void FogClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    // Without the lists the fog has nowhere to write, so it releases itself. The end of the owner
    // only clears the pointer, and OwnerName then gives an empty text.
    if (ClearIntfIfSame(sender, renderStates_)) {
      if (!IsReleased()) Release();
    } else {
      ClearIntfIfSame(sender, owner_);
    }
  }
  TEngineObject::Message(sender, code, param);
}

std::string FogClass::OwnerName() { return owner_ ? owner_->GetName() : std::string(); }

void FogClass::Enable() {
  if (!renderStates_) return;
  // Removing before adding puts the fog's entries at the end of the begin list, where they win
  // over earlier entries for the same states.
  renderStates_->RemoveBeginStatesByTag(tag_);
  renderStates_->RemoveEndStatesByTag(tag_);
  renderStates_->AddBeginState(D3DRS_FOGENABLE, 0xFFFFFFFFu, tag_);
  renderStates_->AddBeginState(D3DRS_FOGCOLOR, colour_, tag_);
  renderStates_->AddBeginState(D3DRS_FOGVERTEXMODE, mode_, tag_);
  // Table fog is switched off so that the vertex fog mode above is the one in effect.
  renderStates_->AddBeginState(D3DRS_FOGTABLEMODE, kFogNone, tag_);
  // Direct3D takes these float settings as the bits of the float in a DWORD: 4050.0 is passed as
  // 0x457D2000, not as the integer 4050.
  renderStates_->AddBeginState(D3DRS_FOGSTART, FloatBits(start_), tag_);
  renderStates_->AddBeginState(D3DRS_FOGEND, FloatBits(end_), tag_);
  renderStates_->AddBeginState(D3DRS_FOGDENSITY, FloatBits(density_), tag_);
  // Shared by every fog of the owner and left by Disable: once fogged, the owner switches
  // fog off after each draw, which is what every unfogged draw expects.
  renderStates_->AddEndState(D3DRS_FOGENABLE, 0, "fog");
}

void FogClass::Disable() {
  if (!renderStates_) return;
  renderStates_->RemoveBeginStatesByTag(tag_);
  renderStates_->RemoveEndStatesByTag(tag_);
}

// The mode numbers do not follow the cycle: they run 0, 3, 1, 2 and back to 0. Like AddDensity and
// AddDistance, this also turns on a fog that was off.
void FogClass::CycleMode() {
  switch (mode_) {
    case kFogNone: mode_ = kFogLinear; break;
    case kFogLinear: mode_ = kFogExp; break;
    case kFogExp: mode_ = kFogExp2; break;
    default: mode_ = kFogNone; break;
  }
  Enable();
}

void FogClass::AddDensity(float delta) {
  density_ += delta;
  Enable();
}

void FogClass::AddDistance(float delta) {
  end_ += delta;
  Disable();
  Enable();
}

void FogClass::FogLoadFromLua(const std::string& meshName, const std::string& sectionName) {
  FogSectionTexts t;
  ReadFogTexts(meshName, sectionName, t);
  // Leaves the fog untouched, whether it is on or off.
  if (t.length == "0") return;
  // Only the exact text 0 turns the fog off, and the section's other keys are then ignored. A
  // missing fogEnable lets loading go on.
  if (t.enable == "0") {
    Disable();
    return;
  }
  const std::string where = "FogClass.FogLoadFromLua: " + OwnerName();
  // Everything is read before anything changes, so a bad key leaves the fog as it was.
  float end = end_, density = density_;
  DWORD mode = mode_;
  D3DCOLOR colour = colour_;
  if (!t.dist.empty()) {
    auto v = TryTextToFloat(t.dist);
    // The second conversion is called for the failing text with the key's name; its result is
    // dropped and loading ends here.
    if (!v) return void(tesks2f(t.dist, where + ", DistEnd"));
    end = float(*v);
  }
  if (!t.mode.empty()) {
    if (t.mode == "exp")
      mode = kFogExp;
    else if (t.mode == "exp2")
      mode = kFogExp2;
    else if (t.mode == "linear")
      mode = kFogLinear;
    else if (t.mode == "none")
      mode = kFogNone;
    else
      return EngineError(where + ", FogType", "mhl");
  }
  if (!t.density.empty()) {
    auto v = TryTextToFloat(t.density);
    if (!v) return void(tesks2f(t.density, where + ", fogDensity"));
    density = float(*v);
  }
  if (!t.colour.empty()) {
    // The script gives the colour without the prefix: FF8800 is parsed as $FF8800.
    auto v = TryTextToInt("$" + t.colour);
    if (!v) return void(tesks2i("$" + t.colour, where + ", fogColor"));
    colour = D3DCOLOR(*v);
  }
  end_ = end;
  mode_ = mode;
  density_ = density;
  colour_ = colour;
  // The density decides in each mode, linear included. At 0.00001 or below the new settings are
  // stored but the lists stay as they were; the initial 0.00006 is enough to enable.
  if (density_ > 0.00001f) Enable();
}

std::string FogClass::DumpText() {
  return "FogType: " + std::to_string(mode_) + ", Color: " + IntToHex8(int32_t(colour_)) +
         ", DistStart: " + FloatToGeneral(start_, 7) + ", DistEnd: " + FloatToGeneral(end_, 7) +
         ", Density: " + FloatToGeneral(density_, 7) + ", obj: " + OwnerName();
}

void FogClass::DumpToLog() { WriteLog(DumpText()); }
