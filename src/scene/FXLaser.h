#pragma once
// Beams: a camera-facing textured ribbon from a shooter to its target whose colour fades
// over the beam's life. When it starts, the beam casts a ray along its line and bursts
// where it hits.
#include <memory>
#include <string>
#include <vector>

#include "scene/FXBase.h"
#include "scene/FXBullet.h"

class TRenderObject;
struct VertexPosColorTex2;

class FXLaserClass : public FXBaseClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXLaserClass>; }
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The fade; nothing while the game is paused.
  void Tick(float dtMs) override;
  void CreateFromLua(const std::string& id) override;

  void SetLifetime(float seconds) { lifetime_ = remaining_ = seconds; }
  void SetColor(D3DCOLOR colour) { colour_ = colour; }
  // The unit the beam starts at (its shooter); nullptr once it has gone.
  TBaseRenderUnit* GetFromBRU() const;

  // The ribbon between view-space points s and e, `thickness` wide, in the order the
  // shared beam object draws it; false (nothing written) when the two meet on screen.
  static bool BuildRibbon(const D3DVECTOR& s, const D3DVECTOR& e, float thickness, D3DCOLOR colour,
                          VertexPosColorTex2 out[6]);
  // The colour with red, green and blue scaled by its alpha and the life left, opaque.
  static D3DCOLOR FadedColour(D3DCOLOR colour, float remaining, float lifetime);

  float Lifetime() const { return lifetime_; }
  float Remaining() const { return remaining_; }
  D3DCOLOR Colour() const { return colour_; }
  D3DCOLOR CurrentColour() const { return currentColour_; }
  float Thickness() const { return thickness_; }
  const std::vector<BurstData>* Bursts() const { return bursts_.get(); }
  const D3DVECTOR& StartPoint() const { return start_; }
  const D3DVECTOR& EndPoint() const { return end_; }
  IDynamicTargetPosition* FromPosition() const { return from_; }
  IDynamicTargetPosition* ToPosition() const { return to_; }

  // The one beam object every beam draws through; made at the first drawing.
  static TRenderObject* SharedBeam();
  // Ends it (program end, tests).
  static void FreeSharedBeam();

 protected:
  friend class TBaseRenderUnit;
  FXLaserClass() = default;

 private:
  void RefreshPoints();
  void HitTest();

  float lifetime_ = 100.0f;
  float remaining_ = 100.0f;
  D3DCOLOR colour_ = 0x80FFFFFF;
  D3DCOLOR currentColour_ = 0x80FFFFFF;
  float thickness_ = 10.0f;
  std::shared_ptr<std::vector<BurstData>> bursts_;
  IDynamicTargetPosition* from_ = nullptr;
  IDynamicTargetPosition* to_ = nullptr;
  D3DVECTOR start_{}, end_{};
};

void RegisterLaserFXTypes();
