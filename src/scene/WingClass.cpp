/*
 * Gives a mounted ship part its own nozzle controller and lends that controller's jets and lamps
 * to the parent ship while attached. LoadFromMesh stores the mesh id, OnAttach creates the nozzles
 * from it and adds them to the ship, and OnDetach withdraws them before releasing the controller.
 * DiscardBRU goes through the same detach path, so the loan also ends on teardown.
 */
#include "scene/WingClass.h"

#include "core/EngineError.h"
#include "core/LuaAdapter.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"
#include "scene/BRUBuilder.h"
#include "scene/GameOps.h"
#include "scene/Nozzles.h"
#include "scene/ShipClass.h"

namespace {

INozzlesInit* NozzlesInitOf(TBaseRenderUnit* unit, HRESULT& hr) {
  void* found = nullptr;
  hr = unit->QueryInterface(IID_INozzlesInit, &found);
  return hr == S_OK ? static_cast<INozzlesInit*>(found) : nullptr;
}

// The ship has begun its teardown: it hands nothing out any more.
bool ShipEnding(TBaseRenderUnit* ship) {
  auto* s = dynamic_cast<ShipClass*>(ship);
  return s && s->IsDiscarding();
}

}  // namespace

void WingClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_WING | BRU_OPAQUE | BRU_PART);
  SetFlags2(BRU2_PLANETAMBIENT | BRU2_SPHERES);
  GetGameOps();
}

// Creates the controller on first request; later calls return the same one until a detach clears
// it.
NozzlesController* WingClass::MakeNozzles() {
  if (!nozzles_) nozzles_ = new NozzlesController(this);
  return nozzles_;
}

HRESULT WingClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return TBaseRenderUnit::QueryInterface(iid, out);
  // Collision tree queries are answered by the game ops object, not by the wing.
  if (iid == IID_ICMTreeInfo) {
    IGameInterface* ops = GetGameOps();
    if (!ops) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return ops->QueryInterface(iid, out);
  }
  // Asking for IID_INozzles never creates a controller, so a wing without one answers
  // E_NOINTERFACE. IID_INozzlesInit below creates it on demand.
  if (iid == IID_INozzles) {
    if (!nozzles_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return nozzles_->QueryInterface(iid, out);
  }
  if (iid == IID_INozzlesInit) return MakeNozzles()->QueryInterface(iid, out);
  return TBaseRenderUnit::QueryInterface(iid, out);
}

int32_t WingClass::LoadFromMesh(const std::string& meshId, const std::string& name) {
  auto* builder = new BRUBuilderClass(this, meshId, name, kBuildWing);
  builder->Build();
  builder->Free();
  // OnAttach finds the mesh entry and its nozzles by this id, so loading has to come before
  // attaching.
  meshId_ = meshId;
  return 0;
}

void WingClass::OnAttach(TBaseRenderUnit* parent) {
  TBaseRenderUnit::OnAttach(parent);
  SmartTransform(parent ? &parent->GetWorldMatrix() : nullptr);
  HRESULT hr = S_OK;
  INozzlesInit* own = NozzlesInitOf(this, hr);
  if (own) {
    const uint32_t entry = MeshEntryId(meshId_);
    // A path "a" and a name "b" give "a/b.cm". With entry 0 no tree is looked up and CreateNozzles
    // receives nullptr.
    const std::string file = MeshParam(entry, "path") + "/" + MeshParam(entry, "name") + ".cm";
    own->CreateNozzles(meshId_, entry ? CMTreeManager.GetCMTree(file) : nullptr);
  }
  IGameInterface* ops = GetGameOps();
  TBaseRenderUnit* ship = nullptr;
  // Without a ship above, the wing keeps its nozzles to itself.
  if (!ops || !ops->GetParentShip(ship) || !ship || ship == this) return;
  INozzlesInit* theirs = NozzlesInitOf(ship, hr);
  // `hr` now holds the ship's answer; the result of the wing's own query has been overwritten.
  CheckDXResult(hr, "WingClass.OnAttach: " + GetDebugName(), "mhl");
  if (!theirs || !own) return;
  theirs->AddJets(own->GetJets());
  theirs->AddLamps(own->GetLamps());
}

void WingClass::OnDetach() {
  IGameInterface* ops = GetGameOps();
  TBaseRenderUnit* ship = nullptr;
  if (ops && ops->GetParentShip(ship) && ship && ship != this) {
    HRESULT hr = S_OK;
    INozzlesInit* theirs = NozzlesInitOf(ship, hr);
    // A ship being torn down answers nothing: its own controller goes with it, and the
    // wing only lets go of its own.
    if (!theirs && ShipEnding(ship)) {
      if (NozzlesController* own = nozzles_) {
        nozzles_ = nullptr;
        own->ReleaseOnce();
      }
      return;
    }
    CheckDXResult(hr, "WingClass.OnDetach: " + GetDebugName(), "mhl");
    // Reads the field rather than querying IID_INozzlesInit, which would make a new controller
    // during the detach. The ship has to give up the jets and lamps before their controller is
    // released below.
    if (theirs && nozzles_) {
      theirs->RemoveJets(nozzles_->GetJets());
      theirs->RemoveLamps(nozzles_->GetLamps());
    }
  }
  // The field is cleared before the release, so a second OnDetach, such as the one from
  // DiscardBRU, finds nothing left to release.
  if (NozzlesController* own = nozzles_) {
    nozzles_ = nullptr;
    own->ReleaseOnce();
  }
}

bool WingClass::DiscardBRU() {
  OnDetach();
  nozzles_ = nullptr;
  return TBaseRenderUnit::DiscardBRU();
}

bool WingClass::GetBPU(BaseAIUnitClass*& out) const {
  return MountedPartShipBPU(const_cast<WingClass*>(this), "WingClass", out);
}

void WingClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  SetupLights(2);
  SetRenderStates();
  // Visibility gates only the draw calls; the lights set up above are removed either way.
  if (_Is(BRU_VISIBLE))
    if (const auto* ros = RenderObjects())
      for (TRenderObject* ro : *ros)
        if (ro) ro->Draw();
  RemoveUnitLights();
}
