// Render units built from model trees and the mesh table.
#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "render/CM_Tree.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "scene/BaseRenderUnit.h"
#include "scene/LampClass.h"
#include "scene/MultiroleBRU.h"

namespace {

// A model light's colour as the lamp's 32-bit RGB.
D3DCOLOR RGBFromColorValue(const D3DCOLORVALUE& c) {
  // Clamping first keeps each channel within 8 bits, since a value above 1 would spill into the
  // next channel once shifted. With rounding, 0.5 becomes 127.5 and then 128, so (1, 0.5, 0) gives
  // 0xFF8000; the top byte stays 0.
  auto byte = [](float v) { return D3DCOLOR(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

float ParamFloat(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // The number must reach the end of the text: "1.5" gives 1.5, while "1.5s" gives 0, the same as
  // an empty or missing parameter.
  return end && *end == 0 ? v : 0;
}

}  // namespace

TLampClass* TBaseRenderUnit::AddLamp(const std::string& name, const D3DVECTOR& position, float size) {
  auto* lamp = CreateUnit<TLampClass>(this);
  lamp->CreateParticle();
  lamp->SetName(name);
  lamp->SetPosition(position);
  lamp->SetSize(size);
  AddChild(lamp);
  // A killed lamp is still returned, so callers go on configuring it without a check.
  if (IniParamInt(IniKey::poorfx) == 1) lamp->Kill();
  return lamp;
}

void TBaseRenderUnit::AddLampsFromCM(CMTreeClass* tree) {
  if (!tree) return;
  for (const CMLightRecord& light : tree->Lights()) {
    TLampClass* lamp = AddLamp(light.name, light.position, 10.0f);
    // Replaces the size of 10 that AddLamp was given; lamps from model lights start at 0.01.
    lamp->SetSize(0.01f);
    lamp->SetVisible(true);
    lamp->SetStatic();
    lamp->SetColor(RGBFromColorValue(light.color));
    lamp->SetDynamic(1.0f);
    // The track is looked up by the light's name, but AttachKeyAnimation tries objects and helpers
    // before lights, so one of those with the same name is used first. A light without a track
    // leaves the lamp where it was placed.
    lamp->AttachKeyAnimation(tree, light.name);
  }
}

// Builds one lamp for each "flares" record of the mesh entry. Timing, size, mode and texture come
// from the entry, while colour and position come from the model light that "max_point_name" names.
// Without a tree the lamps stay at the origin and no colour is set.
void TBaseRenderUnit::AddLampsFromMesh(CMTreeClass* tree, const std::string& meshName) {
  const uint32_t entry = MeshEntryId(meshName);
  const int count = MeshListCount(entry, "flares");
  for (int i = 0; i < count; ++i) {
    auto param = [&](const char* key) { return MeshListParam(entry, "flares", i, key); };
    TLampClass* lamp = AddLamp(param("max_point_name"), D3DVECTOR{0, 0, 0}, 10.0f);
    lamp->SetPhase(ParamFloat(param("phase")));
    lamp->SetFrequency(ParamFloat(param("frequency")));
    lamp->SetDynamic(ParamFloat(param("dynamic")));
    lamp->SetSize(ParamFloat(param("size")));
    if (tree) {
      D3DCOLORVALUE colour{};
      D3DVECTOR position{};
      // Both values are read into locals before either is applied. A name without a matching light
      // ends the whole list, so later records get no lamp.
      if (!tree->GetLightColor(lamp->GetName(), colour) || !tree->GetLightPosition(lamp->GetName(), position))
        return;
      lamp->SetColor(RGBFromColorValue(colour));
      lamp->SetPosition(position);
    }
    // The mode is matched exactly, upper case included, and an unknown one also ends the list.
    const std::string mode = param("animation");
    if (mode == "SINUS") {
      lamp->SetSinus();
    } else if (mode == "BLINK") {
      lamp->SetBlink();
    } else if (mode == "STATIC") {
      lamp->SetStatic();
    } else {
      EngineError("Unknown lamp mode: " + mode, "mhl");
      return;
    }
    const std::string textureName = param("texture");
    if (textureName.empty()) continue;
    // The first lamp to load a texture stores its object id in the record, so later units built
    // from the same entry share that texture instead of loading it again.
    const std::string textureId = param("texture_interface");
    if (!textureId.empty()) {
      // The identifier the first lamp of the entry wrote back, checked to name a live texture.
      if (auto* texture = ResolveId<TextureNodeClass>(textureId, "TBaseRenderUnit.AddLampsFromMesh: texture_interface"))
        lamp->SetTextureObject(texture);
      continue;
    }
    if (!TextureManager) continue;
    ITeskTexture* texture = nullptr;
    TextureManager->LoadTexture(textureName, D3DFMT_UNKNOWN, true, texture);
    lamp->SetTextureObject(texture);
    // The cast gives null for a failed load or another kind of texture, and then no id is written
    // back.
    if (auto* node = dynamic_cast<TextureNodeClass*>(texture))
      SetMeshListParam(entry, "flares", i, "texture_interface", std::to_string(node->ObjectId()));
  }
}

// Makes the part but does not add it to the parent's children; the caller does that with AddChild.
// The tree must not be null.
MultiroleBRUClass* TBaseRenderUnit::CreateSubObject(TBaseRenderUnit* parent, const std::string& objectName,
                                                    CMTreeClass* tree, uint64_t buildFlags) {
  TRenderObject* object = tree->CreateRO(objectName, false, buildFlags);
  auto* unit = CreateUnit<MultiroleBRUClass>(parent);
  unit->SetName(objectName);
  unit->SetSubObjectFlags();
  // Without a render object the part is still created and named, and can still be animated.
  if (object) {
    CheckBlendStatus(object, unit);
    unit->AddRenderObject(object);
    unit->SetLocalMatrix(object->localMatrix);
  }
  // The object's own track, when the model has one, plays on the part.
  unit->AttachKeyAnimation(tree, objectName);
  return unit;
}

void TBaseRenderUnit::AddSubObjects(TBaseRenderUnit* parent, const std::string& meshName, CMTreeClass* tree) {
  WriteLog("--------------------: " + meshName);
  // The entry name is data: it reaches Lua as a quoted key, never as source text.
  const std::string list = "mesh[" + LuaQuote(meshName) + "].tesksubobjects";
  // An entry without the list has no sub-objects; a list of something else is an error.
  const std::string count = script_GetVar("length(" + list + ")");
  // An empty answer must be caught before the conversion, because it stands for a missing list.
  const int32_t n = count.empty() ? 0
                                  : tesks2i(count, "TMorphedAnimatedObjClass.Load: script_GetVar(\"length(mesh." +
                                                       meshName + ".tesksubobjects)\"");
  // Lua lists start at 1, so the count itself is the last index.
  for (int32_t i = 1; i <= n; ++i) {
    const std::string name = script_GetVar(list + "[" + std::to_string(i) + "]");
    if (name.empty()) break;
    const CMObjectRecord* record = nullptr;
    // The record serves only as a test that the model has the object. Names it lacks are skipped
    // and the loop goes on, whereas an empty name ends it.
    if (!tree || !tree->GetObjectByName(name, record)) continue;
    MultiroleBRUClass* unit = CreateSubObject(parent, name, tree, 2);
    parent->AddChild(unit);
    unit->SetVisible(true);
  }
}
