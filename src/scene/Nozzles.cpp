/*
 * Builds and steers the flames and jet lamps at a unit's nozzles. CreateNozzles walks the mesh
 * entry's "nozzles" list, and CreateNozzle spawns a jet and, unless poor effects are set, a lamp
 * for one item; both go into the shared lists that the power, visibility and removal calls work
 * through. Records made here are kept alive by own_, while jets_ holds plain pointers that may
 * also point to another controller's records. The controller depends on its unit and releases
 * itself when the unit reports its end.
 */
#include "scene/Nozzles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/LuaAdapter.h"
#include "core/ObjectIds.h"
#include "scene/BaseRenderUnit.h"
#include "scene/FXJet.h"
#include "scene/LampClass.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "$" + the text as a 64-bit number; the colour is its low 32 bits. Bad text is reported
// with the context and gives 0.
uint32_t ColorFromHex(const std::string& text, const std::string& context) {
  // Sixteen hex digits are exactly 64 bits, so longer text is turned away here and goes to tesks2i
  // with the context. Accepted text keeps its low eight digits: "1FF804020" gives FF804020.
  const bool hex = !text.empty() && text.size() <= 16 &&
                   std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex) return uint32_t(tesks2i("$" + text, context));
  return uint32_t(std::strtoull(text.c_str(), nullptr, 16) & 0xFFFFFFFFull);
}

float RealParam(const std::string& text, const std::string& context) {
  return text.empty() ? 0.0f : float(tesks2f(text, context));
}

}  // namespace

NozzlesController::NozzlesController(TBaseRenderUnit* unit) : unit_(unit) {
  if (unit_) Link(unit_);
}

HRESULT NozzlesController::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_INozzles) {
    *out = static_cast<INozzles*>(this);
    return S_OK;
  }
  if (out && iid == IID_INozzlesInit) {
    *out = static_cast<INozzlesInit*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void NozzlesController::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // The pointer is cleared before the release, so nothing that runs during or after it can reach
  // the dying unit; UnitName then gives an empty string.
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && unit_ && SameEngineObject(sender, unit_)) {
    unit_ = nullptr;
    ReleaseOnce();
  }
  TEngineObject::Message(sender, code, param);
}

void NozzlesController::Free() {
  // jets_ goes first because it points into the records that own_ destroys on the next line.
  jets_.clear();
  own_.clear();
  lamps_.clear();
  TEngineObject::Free();
}

std::string NozzlesController::UnitName() const { return unit_ ? unit_->GetName() : std::string(); }

void NozzlesController::ReleaseOnce() {
  if (released_) return;
  // Set before Release, so a call that comes back in during the release finds the work done.
  released_ = true;
  Release();
}

void NozzlesController::SetJetsPower(float lampFactor, float lifeTimeFactor, float spawnFactor) {
  // With poor effects on, both the jets and the lamps keep the power they had.
  if (PoorFX()) return;
  for (NozzleJetRecord* record : jets_) {
    auto* jet = dynamic_cast<FXJetClass*>(record->Jet);
    if (!jet || !jet->_Is(BRU_JET)) continue;
    jet->SetPower(lifeTimeFactor, spawnFactor);
  }
  for (TLampClass* lamp : lamps_) lamp->SetValueFactor(lampFactor);
}

void NozzlesController::SetJetsVisible(bool on) {
  for (NozzleJetRecord* record : jets_)
    if (record->Jet) record->Jet->SetVisible(on);
}

void NozzlesController::EnableJet(const std::string& key, bool on) {
  const std::string wanted = Upper(key);
  // The first matching key wins and ends the search. Enabled is stored even for a record without a
  // jet.
  for (NozzleJetRecord* record : jets_) {
    if (Upper(record->Key) != wanted) continue;
    record->Enabled = on;
    if (record->Jet) {
      if (on)
        record->Jet->SetFlags(BRU_JETEMIT);
      else
        record->Jet->ClearFlags(BRU_JETEMIT);
    }
    return;
  }
  EngineError("Undefined request (bruFX name=\"" + UnitName() + "\", FXIndex=\"" + key + "\")", "mhl");
}

void NozzlesController::AddJet(NozzleJetRecord* record) {
  // Null is dropped here, which lets the loops over jets_ use a record unchecked. Duplicates are
  // not filtered.
  if (record) jets_.push_back(record);
}

void NozzlesController::AddLamp(TLampClass* lamp) {
  if (lamp) lamps_.push_back(lamp);
}

void NozzlesController::AddJets(const NozzleJetList* list) {
  if (!list) return;
  const NozzleJetList items = *list;  // the list may be this controller's own
  for (NozzleJetRecord* record : items) AddJet(record);
}

void NozzlesController::AddLamps(const NozzleLampList* list) {
  if (!list) return;
  const NozzleLampList items = *list;
  for (TLampClass* lamp : items) AddLamp(lamp);
}

void NozzlesController::RemoveJets(const NozzleJetList* list) {
  if (!list) return;
  const NozzleJetList items = *list;  // the list may be this controller's own
  for (NozzleJetRecord* record : items) {
    if (record->Jet) record->Jet->SetFlags(BRU_JETFINISH);
    // Takes out all entries for this record, duplicates included. The record itself stays in its
    // maker's own_.
    jets_.erase(std::remove(jets_.begin(), jets_.end(), record), jets_.end());
  }
}

void NozzlesController::RemoveLamps(const NozzleLampList* list) {
  if (!list) return;
  const NozzleLampList items = *list;
  for (TLampClass* lamp : items) {
    lamp->Kill();
    lamps_.erase(std::remove(lamps_.begin(), lamps_.end(), lamp), lamps_.end());
  }
}

void NozzlesController::CreateNozzles(const std::string& meshName, CMTreeClass*) {
  if (!unit_) return;
  const uint32_t entry = MeshEntryId(meshName);
  const int count = MeshListCount(entry, "nozzles");
  for (int i = 0; i < count; ++i) {
    // One failing nozzle ends the whole list, but the jets and lamps made before it stay in use.
    try {
      CreateNozzle(entry, i);
    } catch (const std::exception&) {
      EngineError("ShipClass.CreateNozzles: " + UnitName(), "mhl");
      return;
    }
  }
}

void NozzlesController::CreateNozzle(uint32_t entry, int index) {
  auto param = [&](const char* key) { return MeshListParam(entry, "nozzles", index, key); };
  const std::string where = "ShipClass.CreateNozzles: " + UnitName();
  const std::string fxName = param("fx_name");
  const std::string helperName = param("helper_name");
  NozzleJetRecord* record = nullptr;
  FXJetClass* jet = nullptr;
  // Before any effects are loaded (tools, tests building bare ships) there is nothing
  // to spawn; the lamps are still made.
  if (!fxName.empty() && FXTemplates) {
    TBaseRenderUnit* helper = nullptr;
    // The jet needs its helper, so a missing one ends this nozzle before the lamp is made. A
    // missing template or root does the same without a report.
    if (!unit_->GetHelper(helperName, helper) || !helper) {
      EngineError(where + ": GetHelper(" + helperName + ",fxdesc.JetBRU)", "mhl");
      return;
    }
    TBaseRenderUnit* templ = TBaseRenderUnit::FindFXTemplate(fxName, nullptr);
    TBaseRenderUnit* root = unit_->GetRoot();
    if (!templ || !root) return;
    FXDescrStruct record0;
    record0.JetBRU = helper;
    TBaseRenderUnit* made = root->SpawnCopy(templ, &record0);
    if (!made) return;
    // The class is checked before the static_cast below, since a template name may lead to some
    // other kind of unit, which is killed again.
    if (made->GetClass() != FXJetClass::Class()) {
      made->Kill();
      EngineError("ShipClass.CreateNozzles: fxjet.ClassType<>FXJetClass", "mhl");
      return;
    }
    jet = static_cast<FXJetClass*>(made);
    jet->SetName(UnitName() + "_" + ObjToHex(unit_) + ".fxjet_" + ObjToHex(jet));
    unit_->Link(jet);
    own_.push_back(std::make_unique<NozzleJetRecord>());
    record = own_.back().get();
    record->FXName = fxName;
    record->HelperName = helperName;
    // The place in the list keeps keys apart when nozzles share a helper: helper "noz" at index 0
    // becomes "noz1", at index 3 "noz4".
    record->Key = helperName + std::to_string(index + 1);
    record->Jet = jet;
    jets_.push_back(record);
  }
  if (IniParamInt(IniKey::poorfx) == 0) {
    D3DVECTOR position{};
    unit_->GetWHelper(helperName, position);
    TLampClass* lamp = unit_->AddLamp("lamp for " + UnitName() + "jet", position, 10.0f);
    TBaseRenderUnit* helper = nullptr;
    // The lamp is created at the helper's world position and then attached, so that it can follow
    // the helper.
    if (unit_->GetHelper(helperName, helper) && helper) lamp->AttachTo(helper);
    lamps_.push_back(lamp);
    lamp->SetStatic();
    const std::string color = param("color");
    // Without a colour the lamp keeps its defaults for all the settings in this block; the
    // brightness below is set either way.
    if (!color.empty()) {
      lamp->SetName(UnitName() + ".jetlamp_" + ObjToHex(lamp));
      const uint32_t argb = ColorFromHex(color, where + ": color");
      lamp->SetColor(argb);
      // The top byte of the colour serves as the base value: 80 hex is 128, and 128 / 255 is about
      // 0.5.
      lamp->SetBaseValue(float(argb >> 24) / 255.0f);
      lamp->SetTexture(param("texture"));
      lamp->SetSize(RealParam(param("size"), where + ": size"));
      lamp->SetFrequency(RealParam(param("frequency"), where + ": frequency"));
      // Given in percent in the list, so 25 becomes 0.25.
      lamp->SetFlicker(RealParam(param("percents"), where + ": percents") * 0.01f);
    }
    // A jet of thickness 2 gives brightness 3; a nozzle without a jet falls back on its "size",
    // where empty text counts as 0.
    lamp->SetBrightness(jet ? jet->GetThickness() * 1.5f : RealParam(param("size"), where + ": size"));
  }
  // Done last, when the record is in jets_, because EnableJet finds it there by key and then
  // starts the emission.
  if (record) EnableJet(record->Key, true);
}
