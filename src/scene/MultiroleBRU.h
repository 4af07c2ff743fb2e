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

 protected:
  friend class TBaseRenderUnit;
  MultiroleBRUClass() = default;

 private:
  D3DCOLOR ambient_ = 0;
  uint8_t fogOff_ = 0;
};
