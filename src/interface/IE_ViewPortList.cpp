#include "interface/IE_ViewPortList.h"

#include "core/EngineError.h"
#include "physics/CameraClass.h"
#include "scene/EngineClass.h"
#include "scene/MorphedAnimatedObj.h"
#include "scene/MultiroleBRU.h"
#include "scene/ShipClass.h"

TViewPortList* ViewPortList = nullptr;

namespace {
const char* const kPrefixes[2] = {"vpSelf_", "vpExt_"};

// The message of each step; a fault in the step is fatal with it.
template <class Fn>
void Step(const std::string& message, Fn&& fn) {
  try {
    fn();
  } catch (...) {
    EngineError(message, "mhl");
  }
}
const std::string kSetViewPort = "TViewPortList.SetViewPort: ";
}  // namespace

TViewPortList::TViewPortList() = default;

// A view has the render engine as its parent but is not among its children: its
// characters take their time from the updater manager and its scenes after each draw,
// so the engine's tick walk must not reach them. The views therefore end here, with the
// list; the cameras end here too, so the viewport entries let go of them first.
TViewPortList::~TViewPortList() {
  if (!TEngine) return;
  ClearViews(0);
  ClearViews(1);
  for (TBaseRenderUnit* view : views_) {
    if (!view) continue;
    TEngine->Viewports().SetCamera(view->GetViewportID(), nullptr);
    if (view->DiscardBRU()) view->Release();
  }
}

int32_t TViewPortList::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return int32_t(i);
  return -1;
}

void TViewPortList::PreloadMesh(const std::string& name, const std::string& objectWord,
                                const std::string& classWord) {
  int32_t objectKind = -1;
  if (objectWord == "self") objectKind = 0;
  else if (objectWord == "ext") objectKind = 1;
  if (objectKind < 0) {
    EngineError("procedure TViewPortList.PreloadMesh fault: wrong param _Object: " + objectWord, "mhl");
    return;
  }
  static const char* const kClassWords[] = {"head", "item", "ship", "video"};
  int32_t kind = -1;
  for (int32_t i = 0; i < 4; ++i)
    if (classWord == kClassWords[i]) kind = i;
  if (kind < 0) {
    EngineError("procedure TViewPortList.PreloadMesh fault: wrong param _Class: " + classWord, "mhl");
    return;
  }
  // Preloading makes a view that is not there yet; one that is (a panel may be showing it)
  // keeps its place and stays as it is shown.
  if (IndexOf(name) >= 0) return;
  SetViewPort(name, TViewRect{1, 1, 2, 2}, true, kind, objectKind, false);
}

void TViewPortList::ClearViews(int32_t objectKind) {
  const std::string prefix = kPrefixes[objectKind == 1 ? 1 : 0];
  for (TBaseRenderUnit* view : views_) {
    const auto* children = view ? view->Children() : nullptr;
    if (!children) continue;
    for (TBaseRenderUnit* child : *children)
      if (child && child->GetName().find(prefix) != std::string::npos) {
        view->Kill();
        break;
      }
  }
}

TBaseRenderUnit* TViewPortList::GetViewPort(int32_t index) const {
  if (index < 0 || size_t(index) >= views_.size()) {
    EngineError("TViewPortList.GetViewPort fault - wrong viewport index: " + std::to_string(index), "mhl");
    return nullptr;
  }
  return views_[size_t(index)];
}

int32_t TViewPortList::SetViewPort(const std::string& name, const TViewRect& rect, bool loop, int32_t kind,
                                   int32_t objectKind, bool visible) {
  int32_t index = -1;
  // A view is drawn by the render engine; without one (a world built without graphics)
  // there is nothing to show it in, and nodes stay unbound.
  if (!TEngine) return index;
  try {
    const float x = rect.left, y = rect.top, width = rect.right - rect.left, height = rect.bottom - rect.top;
    const std::string prefix = kPrefixes[objectKind == 1 ? 1 : 0];
    Step(kSetViewPort + "(1)", [&] { index = IndexOf(name); });
    TBaseRenderUnit* unit = nullptr;
    if (index == -1) {
      int32_t viewport = -1;
      CameraClass* camera = nullptr;
      Step(kSetViewPort + "(2)", [&] {
        unit = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(TEngine);
        viewport = TEngine->Viewports().AddViewport(nullptr, nullptr);
        MultiroleBRUClass::InitViewportScene(unit, viewport, 0);
        unit->SetViewportID(viewport);
        unit->SetName(name);
        cameras_.push_back(std::make_unique<CameraClass>());
        camera = cameras_.back().get();
        camera->SetName(std::to_string(viewport) + "_" + name);
      });
      // A view that could not be made is not listed (the fault was reported).
      if (!unit || !camera) return -1;
      if (kind == kHead) {
        TMorphedAnimatedObjClass* head = nullptr;
        Step(kSetViewPort + "(3.1)", [&] { camera->SetFOV(kFieldOfView); });
        Step(kSetViewPort + "(3.2)", [&] { TEngine->Viewports().SetCamera(viewport, camera); });
        Step(kSetViewPort + "(3.3)", [&] {
          head = MultiroleBRUClass::AddHead(unit, name, prefix + "Head", "", viewport);
        });
        if (visible && head) {
          Step(kSetViewPort + "(3.4)", [&] { head->StartAnimation(0); });
          Step(kSetViewPort + "(3.5)", [&] { head->SetLoop(loop); });
        }
      } else if (kind == kItem) {
        Step(kSetViewPort + "(4)", [&] {
          camera->SetFOV(kFieldOfView);
          TEngine->Viewports().SetCamera(viewport, camera);
          TMorphedAnimatedObjClass* item = MultiroleBRUClass::AddItem(unit, name, prefix + "Item", "", viewport);
          // An item always loops, whatever the caller asked.
          if (visible && item) {
            item->StartAnimation(0);
            item->SetLoop(true);
          }
        });
      } else if (kind == kShip) {
        Step(kSetViewPort + "(5)", [&] {
          camera->SetFOV(kFieldOfView);
          TEngine->Viewports().SetCamera(viewport, camera);
          if (TBaseRenderUnit* ship = MultiroleBRUClass::AddShipPreview(unit, name, "", viewport))
            ship->SetName(prefix + "Item");
        });
      }
      Step(kSetViewPort + "(6)", [&] {
        // The list keeps the name: the unit's own may have changed (a ship preview's
        // carries its model's).
        names_.push_back(name);
        views_.push_back(unit);
        index = int32_t(views_.size()) - 1;
      });
    } else {
      Step(kSetViewPort + "(7)", [&] {
        unit = GetViewPort(index);
        TBaseRenderUnit* child = unit ? unit->FindChild(prefix + "Head") : nullptr;
        if (unit && !child) child = unit->FindChild(prefix + "Item");
        // A ship preview's content is its ship, named like an item.
        if (child && !dynamic_cast<TMorphedAnimatedObjClass*>(child) && !dynamic_cast<ShipClass*>(child))
          throw EngineFault("not a morphed object");
      });
    }
    Step(kSetViewPort + "(8)", [&] {
      if (!unit) return;
      TEngine->Viewports().SetViewportRect(unit->GetViewportID(), x, y, width, height);
      unit->SetVisibleTree(visible);
    });
  } catch (...) {
    EngineError(kSetViewPort + name, "mhl");
  }
  return index;
}

void TViewPortList::SetViewPortRect(int32_t index, const TViewRect& rect) {
  if (index < 0) return;
  TBaseRenderUnit* unit = GetViewPort(index);
  if (!unit || !TEngine) return;
  TEngine->Viewports().SetViewportRect(unit->GetViewportID(), rect.left, rect.top, rect.right - rect.left,
                                       rect.bottom - rect.top);
  MultiroleBRUClass::RenderViewportScene(unit);
}

void TViewPortList::HideViewPort(int32_t index) {
  if (index < 0) return;
  if (TBaseRenderUnit* unit = GetViewPort(index)) unit->SetVisibleTree(false);
}
