#pragma once
// A render unit of many roles: it draws the render objects it was given with its own
// render states and fog switch; it is also the null placeholder that keeps a child slot
// in place until the frame-end packing, the sub-unit built from a named model object,
// and the root of a viewport scene.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class CameraClass;
class TMorphedAnimatedObjClass;

class MultiroleBRUClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<MultiroleBRUClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void RenderSelf() override;
  // Only a viewport scene's root has something to restore: the ambient light it set.
  void RestoreRenderStates() override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;

  // A sub-unit that draws its render objects and nothing else.
  void SetSubObjectFlags();
  void SetAmbient(D3DCOLOR colour) { ambient_ = colour; }
  D3DCOLOR GetAmbient() const { return ambient_; }
  void SetFogEnabled(bool on) { fogOff_ = on ? 0 : 1; }

  // ---- viewport scenes: small trees on layer 2 that the interface draws into views ----
  // Makes `unit` the root of the scene drawn into the viewport entry.
  static void InitViewportScene(TBaseRenderUnit* unit, int32_t viewport, uint64_t flags2);
  // Draws the scene into its viewport entry, then makes the main viewport current again.
  static void RenderViewportScene(TBaseRenderUnit* root);
  // The end-of-clip event of the scene's first clip character; nullptr clears it.
  static void SetVideoEvent(TBaseRenderUnit* unit, IEngineObject* event);
  // The character of the mesh entry under the scene root (for an entry with a clip, the
  // clip). Any fault is fatal.
  static TMorphedAnimatedObjClass* AddHead(TBaseRenderUnit* root, const std::string& meshName,
                                           const std::string& unitName, const std::string& interfaceName,
                                           int32_t viewport);
  // A showcase item turning about z, its background and colour from "items_scene".
  static TMorphedAnimatedObjClass* AddItem(TBaseRenderUnit* root, const std::string& meshName,
                                           const std::string& unitName, const std::string& interfaceName,
                                           int32_t viewport);
  // A ship turning about z in the root's "scene" (made on first use), lit by two lights
  // of its own and seen from 0.866 of its radius along each axis. The root draws over
  // what the interface drew behind it.
  static TBaseRenderUnit* AddShipPreview(TBaseRenderUnit* root, const std::string& meshName,
                                         const std::string& interfaceName, int32_t viewport);
  // The preview camera of a ship of that radius: 0.866 r along each axis, looking at
  // the origin, out of user control and idle sway.
  static void PlacePreviewCamera(CameraClass& camera, float radius);
  // A scene root ends the scenes under it, which their parent's teardown leaves alone.
  bool DiscardBRU() override;

 protected:
  friend class TBaseRenderUnit;
  MultiroleBRUClass() = default;

 private:
  D3DCOLOR ambient_ = 0;
  uint8_t fogOff_ = 0;
};
