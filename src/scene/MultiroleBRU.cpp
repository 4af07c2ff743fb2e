/*
 * Draws general-purpose units and viewport scenes, and fills such scenes with heads, items and
 * ship previews. A scene root is prepared by InitViewportScene, given its content by one of the
 * Add methods, and drawn by RenderViewportScene, which walks the viewport-scene layer once for
 * opaque and once for blended passes and in which units draw through RenderSelf. Device states are
 * shared with the rest of the renderer, so what is changed for a unit or scene is put back
 * afterwards.
 */
#include "scene/MultiroleBRU.h"

#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "render/VideoRenderer.h"
#include "scene/EngineClass.h"
#include "physics/CameraClass.h"
#include "scene/LightClass.h"
#include "scene/MorphedAnimatedObj.h"
#include "scene/Nozzles.h"
#include "scene/Rotator.h"
#include "scene/SceneClass.h"
#include "scene/ShipClass.h"
#include "scene/UpdaterManager.h"

namespace {
// Video renderers tick on the program's updater manager, which render cannot name.
const bool kVideoUpdaterSet = [] {
  // The constant exists for this side effect: the source is registered during static
  // initialisation, and as a function address, so the manager itself is not fetched yet.
  SetVideoUpdaterSource(&GetUpdaterManager);
  return true;
}();
}  // namespace

void MultiroleBRUClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("Multirole BRU");
  SetFlags(BRU_MULTIROLE);
  ambient_ = 0;
}

// Clearing everything also drops BRU_VISIBLE, so RenderSelf draws nothing until the unit is made
// visible again.
void MultiroleBRUClass::SetSubObjectFlags() {
  ClearFlags(~0ull);
  SetFlags(BRU_MULTIROLE | BRU_DRAWROS);
}

// The clip-plane and fog states are read before they are switched off and written back at the end,
// so units drawn later see the values they had before.
void MultiroleBRUClass::RenderSelf() {
  DWORD clipPlanes = 0, fog = 0;
  const bool noClip = _Is2(BRU2_NOCLIPPLANES);
  if (noClip && d3dd) {
    d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
    RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  }
  if (_Is2(BRU2_SELFTRANSFORM)) {
    // A copy, because SmartTransform may rewrite the unit's own matrix while it is still reading
    // its argument.
    const D3DMATRIX own = GetWorldMatrix();
    SmartTransform(&own);
  }
  if (_Is(BRU_DRAWROS) && CountDownSkip()) {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    SetupLights(GetLightMask());
    if (fogOff_ && d3dd) {
      d3dd->GetRenderState(D3DRS_FOGENABLE, &fog);
      RE_SetRenderState(D3DRS_FOGENABLE, 0);
    }
    SetRenderStates();
    if (_Is(BRU_VISIBLE))
      if (const auto* objects = RenderObjects())
        for (size_t i = 0; i < objects->size(); ++i)
          if (TRenderObject* ro = (*objects)[i]) ro->Draw();
    RemoveUnitLights();
    if (fogOff_) RE_SetRenderState(D3DRS_FOGENABLE, fog);
  }
  if (noClip && d3dd) RE_SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

void MultiroleBRUClass::RestoreRenderStates() {
  if (_Is(BRU_VIEWPORTSCENE)) RE_SetRenderState(D3DRS_AMBIENT, 0);
}

TBaseRenderUnit* MultiroleBRUClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* m = dynamic_cast<MultiroleBRUClass*>(copy)) {
    m->ambient_ = ambient_;
    m->fogOff_ = fogOff_;
  }
  return copy;
}

// Only the first flag set is wiped; flags2 is added to whatever the second set already holds.
void MultiroleBRUClass::InitViewportScene(TBaseRenderUnit* unit, int32_t viewport, uint64_t flags2) {
  unit->ClearFlags(~0ull);
  unit->SetFlags(BRU_MULTIROLE | BRU_VIEWPORTSCENE);
  unit->SetFlags2(flags2);
  unit->SetViewportID(viewport);
  unit->SetSortKey(1000000.0f);
  unit->SetLayerTree(BRU_LAYER_VIEWPORTSCENES);
}

// The viewport is chosen first because the clears act on the current one. Depth is cleared even
// under BRU2_NOCLEAR, so such a scene lies over the existing picture without being hidden by older
// depth values. Opaque units go before blended ones, which need the finished background behind
// them.
void MultiroleBRUClass::RenderViewportScene(TBaseRenderUnit* root) {
  if (!root || !TEngine) return;
  root->SetLayerTree(BRU_LAYER_VIEWPORTSCENES);
  TViewportClass& viewports = TEngine->Viewports();
  viewports.SetViewport(root->GetViewportID());
  if (!root->_Is2(BRU2_NOCLEAR)) viewports.ClearTarget(0);
  viewports.ClearZBuffer(1.0f);
  root->SetupLights(4);
  const auto* multirole = dynamic_cast<MultiroleBRUClass*>(root);
  // A root of another class has no ambient colour to give and is lit with 0.
  RE_SetRenderState(D3DRS_AMBIENT, multirole ? multirole->GetAmbient() : 0);
  root->SmartTransform(nullptr);
  root->RenderInList(BRU_LAYER_VIEWPORTSCENES, BRU_PASS_OPAQUE);
  root->RenderInList(BRU_LAYER_VIEWPORTSCENES, BRU_PASS_BLENDED);
  if (RenderListClass* list = GetRenderList()) list->ExecuteAndClear();
  RE_SetRenderState(D3DRS_AMBIENT, 0);
  viewports.SetViewport(TEngine->MainViewport());
  root->RemoveUnitLights();
}

void MultiroleBRUClass::SetVideoEvent(TBaseRenderUnit* unit, IEngineObject* event) {
  if (!unit) return;
  // Steady frames do not come here: a node hands its event over when it binds a clip.
  std::vector<TBaseRenderUnit*> found;
  unit->CollectWithFlags(BRU_MORPH, found);
  if (found.empty()) return;
  // Only the first morphed unit found is considered, and a character without a clip ignores the
  // event.
  if (auto* character = dynamic_cast<TMorphedAnimatedObjClass*>(found.front()))
    if (ITeskVideoRenderer* video = character->GetVideo()) video->SetEndEvent(event);
}

namespace {
// Previews and items turn a fifth of a turn a second.
constexpr float kTurnsPerSecond = 0.2f;
}  // namespace

// The link runs from the second object to the first, so the second is returned: loop, pause and
// visibility set on it reach both. A return inside the lambda leaves just the guarded block, with
// head as it stands.
TMorphedAnimatedObjClass* MultiroleBRUClass::AddHead(TBaseRenderUnit* root, const std::string& meshName,
                                                     const std::string& unitName,
                                                     const std::string& interfaceName, int32_t viewport) {
  TMorphedAnimatedObjClass* head = nullptr;
  Guarded(("TBaseRenderUnit.AddHead: " + meshName).c_str(), "mhl", [&] {
    head = CreateUnit<TMorphedAnimatedObjClass>(root);
    head->SetFlags2(BRU2_KEEPLIGHTS);
    head->Load(meshName, unitName, 0, true, "base", interfaceName);
    head->StartAnimation(0);
    head->SetViewportID(viewport);
    // A head with a second face object: the second follows the first and is the result.
    const CMObjectRecord* base2 = nullptr;
    if (head->Video() || !head->GetModel() || !head->GetModel()->GetObjectByName("base2", base2)) return;
    auto* second = CreateUnit<TMorphedAnimatedObjClass>(root);
    second->SetFlags2(BRU2_KEEPLIGHTS);
    // Linking must come before Load, which looks at the linked object to reuse its model tree.
    second->LinkSecond(head);
    // Without parts, as the first object has already added the eyes, decorations and background to
    // the same root.
    second->Load(meshName, unitName, 0, false, "base2", interfaceName);
    second->StartAnimation(0);
    // This sets the loop on the first object as well, through the link.
    second->SetLoop(true);
    second->SetViewportID(viewport);
    head = second;
  });
  return head;
}

TMorphedAnimatedObjClass* MultiroleBRUClass::AddItem(TBaseRenderUnit* root, const std::string& meshName,
                                                     const std::string& unitName, const std::string&,
                                                     int32_t viewport) {
  auto* item = CreateUnit<TMorphedAnimatedObjClass>(root);
  item->Load(meshName, unitName, TMorphedAnimatedObjClass::kBackgroundFromCma |
                                     TMorphedAnimatedObjClass::kColourFromBackground,
             true, "base", "items_scene");
  IRotator* rotator = item->GetRotator();
  rotator->SetAxes(ROTATOR_Z);
  rotator->SetSpeedZ(kTurnsPerSecond);
  item->SetFlags2(BRU2_KEEPLIGHTS);
  // A clip has no "base" render object, so its matrix is left alone.
  if (TRenderObject* base = item->FindRenderObject("base")) item->SetLocalMatrix(base->localMatrix);
  item->StartAnimation(0);
  item->SetLoop(true);
  item->SetViewportID(viewport);
  // The loader put the item into the root's children already; a second entry would
  // tick and draw it twice.
  if (!root->HasInTree(item)) root->AddChild(item);
  return item;
}

// The "scene" child is looked up by name, so a further preview under the same root reuses it and
// its lights instead of building another.
TBaseRenderUnit* MultiroleBRUClass::AddShipPreview(TBaseRenderUnit* root, const std::string& meshName,
                                                   const std::string&, int32_t viewport) {
  root->SetFlags2(BRU2_NOCLEAR);
  root->SetName("vpch_" + meshName);
  TBaseRenderUnit* scene = root->FindChild("scene");
  if (!scene) {
    scene = CreateUnit<SceneClass>(root);
    scene->SetLights(new LightClass(root));
    root->AddChild(scene);
    scene->SetName("scene");
  }
  auto* ship = CreateUnit<ShipClass>(scene);
  scene->AddChild(ship);
  // The build takes the configuration over and ends it.
  auto* config = new ShipConfigClass;
  config->SetHelperSounds(false);
  ship->LoadFromMesh(meshName, meshName, config);
  ship->SetFlags2(BRU2_PARENTLIGHTS);
  IRotator* rotator = ship->GetRotator();
  rotator->SetAxes(ROTATOR_Z);
  rotator->SetSpeedZ(kTurnsPerSecond);
  ship->SetViewportID(viewport);
  ship->SetPosition({0, 0, 0});
  ship->SetLightGroupMask(4);
  void* found = nullptr;
  // The nozzles are optional; a ship without that interface is simply skipped.
  if (ship->QueryInterface(IID_INozzles, &found) == S_OK && found) static_cast<INozzles*>(found)->SetJetsVisible(false);
  // Solid fill, whatever the interface left set.
  IRenderStatesInterface* states = ship->GetRenderStates();
  states->AddBeginState(D3DRS_FILLMODE, D3DFILL_SOLID);
  states->AddEndState(D3DRS_FILLMODE, D3DFILL_SOLID);

  float r = 0;
  // Camera and light distances scale with this radius, so the ship must be loaded by now.
  ship->CalcBoundingSphere(nullptr, nullptr, &r);
  if (CameraClass* camera = ship->GetCamera()) PlacePreviewCamera(*camera, r);
  if (ILights* lights = scene->GetLights()) {
    // With a radius of 10 this light stands at (15, 15, 15) and the next one at the centre.
    lights->AddLight("scenelight", {1.5f * r, 1.5f * r, 1.5f * r}, 0xFFFFFF, 0xFFFFFF, 1.0f, 0.0f);
    lights->AddLight("scenelight", {0, 0, 0}, 0xFFFFFF, 0xFFFFFF, 1.0f, 0.0f);
  }
  scene->SetLayer(BRU_LAYER_VIEWPORTSCENES);
  // Done last so that the ship added above is covered too; RenderViewportScene draws this layer
  // alone.
  scene->SetLayerTree(BRU_LAYER_VIEWPORTSCENES);
  return ship;
}

void MultiroleBRUClass::PlacePreviewCamera(CameraClass& camera, float radius) {
  // The interface places it; the player does not turn it and it does not sway.
  camera.ClearFlag(1 | 8);
  // The distance along the diagonal is 0.866 * sqrt(3), about 1.5 radii: a radius of 10 puts the
  // camera at (8.66, 8.66, 8.66), 15 from the centre.
  const float d = 0.866f * radius;
  camera.SetPos({d, d, d});
  camera.SetTarget({0, 0, 0});
}

// Scene children are taken down before the rest. Their slots are set to null rather than erased,
// which keeps the indices of this loop right and stops the base teardown from meeting them again.
bool MultiroleBRUClass::DiscardBRU() {
  if (const auto* children = Children())
    for (size_t i = 0; i < children->size(); ++i) {
      auto* scene = dynamic_cast<SceneClass*>((*children)[i]);
      if (!scene || !ReplaceChildWithNull(scene)) continue;
      // The qualified call runs the base teardown directly, past any override in SceneClass, and
      // the reference is released only if it reports success.
      if (scene->TBaseRenderUnit::DiscardBRU()) scene->Release();
    }
  return TBaseRenderUnit::DiscardBRU();
}
